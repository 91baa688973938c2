// The back end's desktop seams (platform/desktop.h) on GTK.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "platform/desktop.h"

typedef struct _GFile GFile;
typedef struct _GtkWindow GtkWindow;

namespace orvex::platform::gtk {

class AppWindow;

// Delivers events to every registered window's page. emit() may be called from any thread; the
// delivery itself runs on the main thread. Windows are registered and removed on the main
// thread.
class GtkEventSink final : public EventSink {
 public:
  bool emit(std::string_view event, std::string_view payload_json) override;
  void release_typed_text() override;
  void add_window(AppWindow* window);
  void remove_window(AppWindow* window);

  struct Shared {
    std::vector<AppWindow*> windows;  // main thread only
  };

 private:
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

// The CLIPBOARD selection. GTK keeps serving the text after the command has returned, for as
// long as the program runs or until something else is copied.
class GtkClipboardSeam final : public Clipboard {
 public:
  bool set_text(std::string_view utf8_text) override;
};

// Opens https and http links with the user's default handler; nothing else is opened.
class GtkLinkOpener final : public LinkOpener {
 public:
  bool open_url(std::string_view url) override;
};

// What the chooser's `response` and the file it holds then mean to the back end: for an accepted
// choice, kChosen with the file's local path, or with an empty path when the choice names no
// local file (a location on another machine, or no file at all), which the command answers as
// an unusable path; kCancelled for every other response. `chosen` may be null.
[[nodiscard]] FileDialogAnswer chooser_answer(int response, GFile* chosen);

// The native file chooser, modal to the main window (set once the window exists).
class GtkFileDialogs final : public FileDialogs {
 public:
  void show(FileDialogRequest request, std::function<void(FileDialogAnswer)> done) override;
  // Main thread.
  void set_parent(GtkWindow* parent);

 private:
  std::shared_ptr<GtkWindow*> parent_ = std::make_shared<GtkWindow*>(nullptr);
};

}  // namespace orvex::platform::gtk
