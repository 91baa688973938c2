/*
 * Checks the start-up report: the exact log line and message for fixed inputs, the stage-to-hint
 * matching, where the line is written and with which modes, and that planted names in the
 * temporary folder are refused. Each file test uses a ScratchFolder as the temporary folder, so
 * fallback writes land inside it. failure() and environment() give every test the same fields, so
 * expected lines can be rebuilt with startup_log_line.
 */
#include "program/startup_report.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "storage/files_test_support.h"

namespace orvex::program {
namespace {

using storage::testing::ScratchFolder;
using storage::testing::write_file;

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

// No report folder by default, so report_startup_failure falls back to the temporary folder unless
// a test sets one.
StartupFailure failure(std::string_view stage, std::string detail) {
  return StartupFailure{std::nullopt, "Orvex", "ru.quandrel.orvex", "0.3.0", stage,
                        std::move(detail)};
}

// Fixed timestamp, not elevated, and a fixed WebKitGTK version, so expected strings can be written
// out in full.
ReportEnvironment environment(const std::filesystem::path& temp) {
  return ReportEnvironment{1765000000, false, "2.50.6", temp};
}

TEST(StartupReport, LogLineHasTheSevenKeysInOrderOnOneLine) {
  ReportEnvironment env = environment("/tmp");
  env.elevated = true;
  EXPECT_EQ(startup_log_line(failure("busy", "APP_DATA_BUSY"), env),
            "timestamp_unix=1765000000 version=0.3.0 identifier=ru.quandrel.orvex elevated=true "
            "webview2=2.50.6 stage=busy detail=APP_DATA_BUSY\n");
}

TEST(StartupReport, LineBreaksInTheDetailBecomeSpacesOneEach) {
  // A CR LF pair gives two spaces, lone CR and LF one each, and the tab is left unchanged.
  EXPECT_EQ(flatten_line_breaks("a\r\nb\nc\rd\te"), "a  b c d\te");
  const std::string line =
      startup_log_line(failure("webview", "first\r\nsecond"), environment("/tmp"));
  // The only line feed is the final one, so the detail's break did not survive into the line.
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  EXPECT_NE(line.find(" detail=first  second\n"), std::string::npos);
  const ReportMessage message =
      startup_message(failure("webview", "first\r\nsecond"), environment("/tmp"), "/x/log");
  EXPECT_NE(message.text.find("Причина: first  second\n"), std::string::npos);
}

TEST(StartupReport, HintsMatchTheStageExactly) {
  struct Case {
    std::string_view stage;
    std::string_view hint_start;
  };
  const Case cases[] = {
      {"storage", "Не удалось открыть локальный профиль"},
      {"busy", "Похоже, копия приложения уже запущена"},
      {"webview", "Проверьте или переустановите WebKitGTK"},
      {"http", "Не удалось инициализировать приложение."},
      {"runtime", "Не удалось инициализировать приложение."},
      {"busy ", "Не удалось инициализировать приложение."},
      {"Storage", "Не удалось инициализировать приложение."},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(startup_hint(c.stage).starts_with(c.hint_start)) << c.stage;
  }
}

TEST(StartupReport, MessageNamesStageCauseVersionAndLogFile) {
  const ReportMessage message = startup_message(failure("http", "HTTP_INIT_FAILED"),
                                                environment("/tmp"), "/tmp/orvex-startup-error.log");
  EXPECT_EQ(message.caption, "Orvex — ошибка запуска");
  // Full expected text; "http" gets the general hint.
  EXPECT_EQ(message.text,
            "Orvex (0.3.0) не смог запуститься на этапе [http].\n\nПричина: HTTP_INIT_FAILED\n"
            "WebKitGTK: 2.50.6\n\nНе удалось инициализировать приложение.\n\n"
            "Диагностический журнал:\n/tmp/orvex-startup-error.log");
}

TEST(StartupReport, WithoutReportFolderTheLineGoesToTheTemporaryFolder) {
  ScratchFolder temp;
  std::optional<ReportMessage> shown;
  report_startup_failure(failure("runtime", "no display"), environment(temp.path()),
                         [&](const ReportMessage& m) { shown = m; });
  // Without a report folder this is the file written, and it must hold exactly one line.
  const auto fallback = temp / "orvex-startup-error.log";
  EXPECT_EQ(read_all(fallback), startup_log_line(failure("runtime", "no display"),
                                                 environment(temp.path())));
  struct stat st {};
  ASSERT_EQ(::stat(fallback.c_str(), &st), 0);
  // A file created by the open gets mode 0600.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_TRUE(shown.has_value());
  // The message ends with the path that was written.
  EXPECT_TRUE(shown->text.ends_with("\n" + fallback.string()));
}

TEST(StartupReport, ReportFolderIsCreatedPrivateAndLinesAccumulate) {
  ScratchFolder temp;
  StartupFailure f = failure("storage", "APP_DATA_INVALID");
  f.report_folder = temp / "state/ru.quandrel.orvex";
  const ReportEnvironment env = environment(temp.path());
  // Two writes to the same folder return the same path and append, not overwrite.
  const auto first = write_startup_log(f, env, "one\n");
  const auto second = write_startup_log(f, env, "two\n");
  EXPECT_EQ(first, *f.report_folder / "startup-error.log");
  EXPECT_EQ(second, first);
  EXPECT_EQ(read_all(first), "one\ntwo\n");
  struct stat st {};
  ASSERT_EQ(::stat(f.report_folder->c_str(), &st), 0);
  // Created folders are owner-only; 0700 here.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The fallback is not touched when the first file was written.
  EXPECT_FALSE(std::filesystem::exists(temp / "orvex-startup-error.log"));
}

TEST(StartupReport, UnwritableReportFileFallsBackAndTheMessageNamesTheFallback) {
  ScratchFolder temp;
  StartupFailure f = failure("storage", "APP_DATA_INVALID");
  // A folder where the log file should be: it cannot be opened for writing, even by root.
  f.report_folder = temp / "state";
  // A folder of the log file's name makes the open fail, which forces the fallback.
  std::filesystem::create_directories(*f.report_folder / "startup-error.log");
  std::optional<ReportMessage> shown;
  report_startup_failure(f, environment(temp.path()), [&](const ReportMessage& m) { shown = m; });
  const auto fallback = temp / "orvex-startup-error.log";
  EXPECT_EQ(read_all(fallback), startup_log_line(f, environment(temp.path())));
  ASSERT_TRUE(shown.has_value());
  EXPECT_TRUE(shown->text.ends_with(fallback.string()));
}

TEST(StartupReport, HostileFallbackNamesAreRefusedAndTheMessageIsStillShown) {
  ScratchFolder temp;
  write_file(temp / "target", "precious\n");
  // A symbolic link at the fallback name is not followed, so the target keeps its content and the
  // message is shown regardless.
  std::filesystem::create_symlink(temp / "target", temp / "orvex-startup-error.log");
  bool shown = false;
  report_startup_failure(failure("busy", "APP_DATA_BUSY"), environment(temp.path()),
                         [&](const ReportMessage&) { shown = true; });
  EXPECT_TRUE(shown);
  EXPECT_EQ(read_all(temp / "target"), "precious\n");

  // A second name of a file elsewhere (a hard link) is not appended to either.
  std::filesystem::remove(temp / "orvex-startup-error.log");
  // Passes the symbolic link check but fails the one-name check.
  std::filesystem::create_hard_link(temp / "target", temp / "orvex-startup-error.log");
  EXPECT_FALSE(append_report_line(temp / "orvex-startup-error.log", "x\n"));
  EXPECT_EQ(read_all(temp / "target"), "precious\n");
}

TEST(StartupReport, AFileOfAnotherUserIsRefused) {
  // Only root can chown a file to another user, so the test skips otherwise.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  ScratchFolder temp;
  const auto path = temp / "orvex-startup-error.log";
  write_file(path, "theirs\n", 0666);
  // Gives the file a user and group other than the current user, so the owner check must refuse
  // it.
  ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  EXPECT_FALSE(append_report_line(path, "ours\n"));
  EXPECT_EQ(read_all(path), "theirs\n");
}

TEST(StartupReport, OwnLooseFileIsMadeOwnerOnlyBeforeWriting) {
  ScratchFolder temp;
  const auto path = temp / "startup-error.log";
  // Our own file with a looser mode is accepted, appended to and tightened.
  write_file(path, "old\n", 0644);
  EXPECT_TRUE(append_report_line(path, "new\n"));
  EXPECT_EQ(read_all(path), "old\nnew\n");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace orvex::program
