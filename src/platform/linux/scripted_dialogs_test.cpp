/*
 * Tests the scripted file-dialog layer. parse_dialog_answer turns the text of a script file into
 * an outcome and a path, and ScriptedFileDialogs, wrapped around a fake real dialog, answers one
 * dialog from that file. The fixture makes a fresh temporary folder for each test and points the
 * scripted dialogs at the script file inside it. It also reads back the ".asked" record written
 * next to that script. show() stores the answer through its callback, so an empty result means the
 * request went to the fake instead of being answered from the script.
 */
#include "platform/linux/scripted_dialogs.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "platform/fakes.h"

namespace orvex::platform::gtk {
namespace {

TEST(ScriptedDialogs, ParsesOneAnswer) {
  struct Case {
    std::string_view text;
    FileDialogOutcome outcome;
    std::filesystem::path path;
  };
  // These cases pin the grammar. Valid text is one line, either exactly "chosen " and an absolute
  // path (spaces allowed, final newline optional) or lowercase "cancelled". Relative or empty
  // paths, two lines, other casing and empty text all give kFailed with an empty path.
  const Case cases[] = {
      {"chosen /tmp/backup.json\n", FileDialogOutcome::kChosen, "/tmp/backup.json"},
      {"chosen /tmp/with space/key.json", FileDialogOutcome::kChosen, "/tmp/with space/key.json"},
      {"cancelled\n", FileDialogOutcome::kCancelled, {}},
      {"chosen relative/key.json\n", FileDialogOutcome::kFailed, {}},
      {"chosen \n", FileDialogOutcome::kFailed, {}},
      {"chosen /a\nchosen /b\n", FileDialogOutcome::kFailed, {}},
      {"Cancelled\n", FileDialogOutcome::kFailed, {}},
      {"", FileDialogOutcome::kFailed, {}},
  };
  for (const Case& c : cases) {
    const FileDialogAnswer answer = parse_dialog_answer(c.text);
    // Streaming c.text names the failing case in the test output.
    EXPECT_EQ(answer.outcome, c.outcome) << c.text;
    EXPECT_EQ(answer.path, c.path) << c.text;
  }
}

class ScriptedDialogsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing X characters in place, so the string is handed over as
    // writable storage through data(), and the rewritten name becomes the folder.
    std::string name = (std::filesystem::temp_directory_path() / "orvex-dialogs-XXXXXX").string();
    ASSERT_NE(::mkdtemp(name.data()), nullptr);
    folder_ = name;
    // The script path is set before any test writes the file, so each test only has to create or
    // replace the file.
    dialogs_.set_script(script());
  }
  // remove_all also clears the .asked record and any link or directory a test left at the script's
  // name.
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::filesystem::path script() const { return folder_ / kDialogScriptName; }
  void write_script(const std::string& text) const { std::ofstream(script()) << text; }
  std::string asked() const {
    std::stringstream out;
    // The record's name is the script's full name with ".asked" appended, and its whole content is
    // read at once.
    out << std::ifstream(script().string() + ".asked").rdbuf();
    return out.str();
  }
  // Shows `request` and returns the answer when it was given at once.
  std::optional<FileDialogAnswer> show(FileDialogRequest request) {
    // The answer lives in a shared_ptr, so the callback's copy stays valid even if the dialog
    // keeps the callback and calls it after show has returned.
    auto answer = std::make_shared<std::optional<FileDialogAnswer>>();
    dialogs_.show(std::move(request), [answer](FileDialogAnswer a) { *answer = std::move(a); });
    return *answer;
  }

  std::filesystem::path folder_;
  testing::FakeFileDialogs real_;
  // dialogs_ is declared after real_, so the fake already exists when it is passed to the
  // ScriptedFileDialogs constructor.
  ScriptedFileDialogs dialogs_{real_};
};

TEST_F(ScriptedDialogsFixture, AnswerServesOneDialogAndRecordsTheRequest) {
  write_script("chosen /tmp/orvex-backup.json\n");
  const auto answer = show({FileDialogKind::kSaveFile, "Save", "orvex-backup.json", "JSON", "json"});
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->outcome, FileDialogOutcome::kChosen);
  EXPECT_EQ(answer->path, "/tmp/orvex-backup.json");
  EXPECT_FALSE(std::filesystem::exists(script()));
  // The record holds the kind, the suggested name and the extension separated by tabs. The title
  // "Save" and the label "JSON" are not written.
  EXPECT_EQ(asked(), "save\torvex-backup.json\tjson\n");
  // An empty request list on the fake proves the script alone answered this dialog.
  EXPECT_TRUE(real_.requests().empty());

  // The answer is used up: the next dialog is the real one.
  EXPECT_FALSE(show({FileDialogKind::kOpenFile, "Open", "", "JSON", "json"}).has_value());
  ASSERT_EQ(real_.requests().size(), 1u);
  EXPECT_EQ(real_.requests()[0].kind, FileDialogKind::kOpenFile);
  // answer returning true shows the open request was still pending on the fake.
  ASSERT_TRUE(real_.answer({FileDialogOutcome::kCancelled, {}}));
}

TEST_F(ScriptedDialogsFixture, CancelAndUnreadableAnswersReachTheCaller) {
  write_script("cancelled\n");
  auto answer = show({FileDialogKind::kOpenFile, "Open", "", "JSON", "json"});
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->outcome, FileDialogOutcome::kCancelled);
  // An empty suggested name leaves an empty field between the two tabs.
  EXPECT_EQ(asked(), "open\t\tjson\n");

  write_script("chosen backup.json\n");
  answer = show({FileDialogKind::kOpenFile, "Open", "", "JSON", "json"});
  ASSERT_TRUE(answer.has_value());
  // An unreadable answer is delivered to the caller as kFailed instead of falling back to the real
  // dialog.
  EXPECT_EQ(answer->outcome, FileDialogOutcome::kFailed);
  EXPECT_TRUE(real_.requests().empty());
}

TEST_F(ScriptedDialogsFixture, OnlyARegularFileIsReadAsTheAnswer) {
  const std::filesystem::path elsewhere = folder_ / "elsewhere";
  std::ofstream(elsewhere) << "chosen /tmp/x.json\n";
  // One case is a symlink to a file holding a valid answer, the other a directory, both at the
  // script's name, and neither may be taken as the answer.
  const std::function<void()> replacements[] = {
      [&] { std::filesystem::create_symlink(elsewhere, script()); },
      [&] { std::filesystem::create_directory(script()); },
  };
  for (const auto& make : replacements) {
    make();
    EXPECT_FALSE(show({FileDialogKind::kOpenFile, "Open", "", "JSON", "json"}).has_value());
    ASSERT_TRUE(real_.answer({FileDialogOutcome::kCancelled, {}}));
    // remove deletes the link itself or the empty directory, so the next replacement can be
    // created at the same name.
    std::filesystem::remove(script());
  }
  EXPECT_EQ(real_.requests().size(), 2u);
  // Neither replacement caused the request to be recorded.
  EXPECT_FALSE(std::filesystem::exists(script().string() + ".asked"));
}

}  // namespace
}  // namespace orvex::platform::gtk
