// DesktopTest: a desktop on a fresh data folder, its window built at scale
// 1.0 and shown on the offscreen platform, with every message box answered
// by the test and recorded.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/desktop.h"

namespace tolvo::desktop::testing {

struct Box {
  std::string message;
  uint32_t flags;
};

// A fresh folder that is removed again.
std::filesystem::path MakeTempDir(const std::string& prefix);

class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Builds the desktop (again) with the given options on top of the defaults.
  void Start(std::optional<WorkArea> area = WorkArea{0, 0, 1182, 789});

  // User actions through the real controls.
  void click(int id);
  void type(int id, const std::string& text);  // replaces the text, key by key
  void choose(int id, int row);                // a mouse click on the row
  void doubleClick(int id, int row);
  void pressKey(int key);
  bool closeWindow();  // true when the window went away
  // Runs the event loop until no job is running (fails the test after 60 s).
  void waitIdle();

  std::vector<std::string> lines(int id) const;
  std::string status() const { return d->win.read(kStatusLine); }
  bool enabled(int id) const;

  // Opens a built-in sample the way a clerk does: select it, press the button.
  void openSample(int index);

  // Answers for the next questions (Yes = true), in order; No when none left.
  std::deque<bool> answers;
  std::vector<Box> boxes;
  std::vector<std::string> questions() const;
  std::vector<std::string> warnings() const;

  std::filesystem::path tmp;
  std::filesystem::path dataDir;
  std::unique_ptr<Desktop> d;
  std::optional<update::UpdateRuntime> updates;
  std::string mailCAFile;
};

}  // namespace tolvo::desktop::testing
