// The keyboard: where the focus lands after a page is rebuilt, and Enter,
// Ctrl+O, Ctrl+F and F5.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "desktop/constants.h"
#include "desktop/window_qt.h"
#include "fixture.h"

namespace tolvo::desktop {
namespace {

using testing::DesktopTest;

constexpr int kSections = 4;

class KeysTest : public DesktopTest {
 protected:
  void press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* target = Widget(d->win, d->win.focusedId());
    if (target == nullptr) target = MainWidget(d->win);
    QTest::keyClick(target, key, mods);
  }
  void focusOn(int id) {
    Widget(d->win, id)->setFocus();
    ASSERT_EQ(d->win.focusedId(), id);
  }
};

TEST_F(KeysTest, AfterARebuildTheFocusReturnsOrGoesToTheFirstEditOrList) {
  openSample(kSections);
  focusOn(kReviewNoteEdit);
  press(Qt::Key_F5);  // the same page again: the same control
  EXPECT_EQ(d->win.focusedId(), kReviewNoteEdit);

  click(kNavLedger);  // the button had the focus: never back to it
  EXPECT_EQ(d->win.page, kLedgerPage);
  EXPECT_EQ(d->win.focusedId(), kLedgerList);
  click(kNavMail);
  EXPECT_EQ(d->win.focusedId(), kMailServerEdit);
  click(kNavWorkbooks);
  EXPECT_EQ(d->win.focusedId(), kSavedList);
  focusOn(kFilterEdit);
  click(kPreviewButton);  // no filter on the preview page: its list
  EXPECT_EQ(d->win.focusedId(), kPreviewList);
}

TEST_F(KeysTest, EnterRunsTheCommandOfItsField) {
  openSample(kSections);
  struct Case {
    int page, field;
    std::string warning;   // what the command it runs says, "" for none
    std::string question;  // the question it asks, "" for none
  } cases[] = {
      {kReviewPage, kReadingEdit, "enter a short explanation", ""},
      {kReviewPage, kReasonEdit, "enter a short explanation", ""},
      {kReviewPage, kReviewNoteEdit, "enter a short explanation", ""},
      {kReviewPage, kColumnOrderEdit, "",
       "Apply this mapping to the entire section? All corrections and exclusions for this section "
       "must be reviewed again."},
      {kMailPage, kMailAddressEdit, "complete the server, email, password and folder fields", ""},
      {kMailPage, kMailFolderEdit, "complete the server, email, password and folder fields", ""},
      {kLedgerPage, kAuditNoteEdit, "", ""},  // nothing, ever
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    boxes.clear();
    d->showPage(c.page);
    if (c.page == kReviewPage) d->win.selectAt(kRowsList, 0), d->selectLine();
    if (c.page == kMailPage) type(kMailFolderEdit, "");
    focusOn(c.field);
    answers = {false};
    press(Qt::Key_Return);
    EXPECT_EQ(warnings(),
              c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning});
    EXPECT_EQ(questions(), c.question.empty() ? std::vector<std::string>{}
                                              : std::vector<std::string>{c.question});
  }

  // In the filter: the first listed row is selected.
  d->showPage(kReviewPage);
  d->win.selectAt(kRowsList, 3);
  focusOn(kFilterEdit);
  press(Qt::Key_Enter);
  EXPECT_EQ(d->win.index(kRowsList), 0);

  // In the session letter: the check runs.
  click(kNavTerminal);
  focusOn(kSessionEdit);
  press(Qt::Key_Return);
  waitIdle();
  EXPECT_EQ(status(), "  No terminal input was sent.");
}

TEST_F(KeysTest, CtrlOAndCtrlFOnTheReviewPageF5RefreshesTheLedger) {
  int picks = 0;
  d->win.pickAnswer = [&] {
    ++picks;
    return std::string();
  };
  press(Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(picks, 1);
  press(Qt::Key_F, Qt::ControlModifier);
  EXPECT_EQ(d->win.focusedId(), kFilterEdit);

  click(kNavLedger);
  press(Qt::Key_O, Qt::ControlModifier);  // page 1 only
  EXPECT_EQ(picks, 1);
  type(kAuditNoteEdit, "half typed");
  press(Qt::Key_F5);
  EXPECT_EQ(d->win.read(kAuditNoteEdit), "");  // rebuilt
  EXPECT_EQ(d->win.focusedId(), kAuditNoteEdit);
}

TEST_F(KeysTest, NoShortcutRunsWhileBusy) {
  openSample(0);
  click(kPreviewButton);
  click(kSimulateAllButton);
  ASSERT_TRUE(d->win.busy());
  int picks = 0;
  d->win.pickAnswer = [&] {
    ++picks;
    return std::string();
  };
  d->win.page = kReviewPage;  // as if the review page were on screen
  EXPECT_FALSE(d->win.onShortcut(Shortcut::kOpenFile));
  EXPECT_FALSE(d->win.onShortcut(Shortcut::kRefresh));
  d->win.page = kPreviewPage;
  waitIdle();
  EXPECT_EQ(picks, 0);
  // Nor while a page is being built.
  d->win.clearPage();
  d->win.page = kReviewPage;
  EXPECT_FALSE(d->win.onShortcut(Shortcut::kOpenFile));
  EXPECT_EQ(picks, 0);
}

}  // namespace
}  // namespace tolvo::desktop
