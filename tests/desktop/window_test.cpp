// The window layer on its own: controls, notifications, boxes, jobs, keys.
#include "desktop/window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "desktop/constants.h"
#include "desktop/window_qt.h"

namespace tolvo::desktop {
namespace {

// One notification as the window's handler receives it. The defaulted equality lets a test compare
// a whole recorded sequence with the expected one.
struct Command {
  int id;
  int code;
  bool operator==(const Command&) const = default;
};

// Gives each test its own window, whose two handlers only record: control notifications go into
// commands in order of arrival, and F8 presses are counted. A test drives real widgets with QTest
// and then reads these records.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    win = std::make_unique<Window>(false, Window::Handlers{[this](int id, int code) {
                                                             commands.push_back({id, code});
                                                           },
                                                           [this] { ++f8; }});
    // This work area gives scale 1, so the 1152 by 724 layout maps to pixels one to one and tests
    // can use page coordinates directly.
    ASSERT_TRUE(win->Create(WorkArea{0, 0, 1182, 789}));
    win->Show();
  }
  // Builds a page numbered 1 with a button, label, edit and list on it. The creation order
  // matters: the tab stops come out as 10, 18, 20, 25, which the Tab test relies on, while label
  // 14 and the bars are not among them.
  void buildPage() {
    win->clearPage();
    win->page = 1;
    win->bar(0, "  HEADER", 0, 0, 1152, 52, 5);
    win->btn(10, "First", 20, 60, 100, 34);
    win->label(14, "a label", 20, 100, 300, 40, 3);
    win->edit(18, "", 20, 150, 300, false);
    win->list(20, 20, 200, 500, 200);
    win->btn(25, "Second", 20, 420, 100, 34);
    win->bar(kStatusLine, "  status", 0, 684, 1152, 40, 1);
    for (int i = 0; i < 5; ++i) win->add(20, "row " + std::to_string(i));
    // Set last, because the window passes on no commands while this is false; without it the
    // clicks in the tests would record nothing.
    win->pageReady = true;
  }
  QListWidget* listW() { return qobject_cast<QListWidget*>(Widget(*win, 20)); }
  // Clicks go to the viewport, not the list widget itself, because visualItemRect answers in
  // viewport coordinates and the viewport is what receives an item view's mouse events.
  void clickRow(int row) {
    QListWidget* l = listW();
    QTest::mouseClick(l->viewport(), Qt::LeftButton, Qt::NoModifier,
                      l->visualItemRect(l->item(row)).center());
  }
  // Pumps events on the test's own thread, since a job's completion is run there and plain
  // sleeping would never deliver it. After 60 seconds it gives up, so a stuck job shows up in the
  // busy() check that follows instead of hanging the run.
  void waitIdle() {
    QElapsedTimer t;
    t.start();
    while (win->busy() && t.elapsed() < 60000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }

  std::unique_ptr<Window> win;
  std::vector<Command> commands;
  int f8 = 0;
};

TEST_F(WindowTest, MainWindowTitleSizeAndClass) {
  QWidget* w = MainWidget(*win);
  EXPECT_EQ(w->windowTitle().toStdString(), "Tolvo v5   \u2022   Reading review   |   Simulation");
  EXPECT_EQ(w->size(), QSize(1152, 724));
  // Equal minimum and maximum sizes mean that the user cannot resize the window, which the fixed
  // page layout depends on.
  EXPECT_EQ(w->minimumSize(), w->maximumSize());
  EXPECT_EQ(QCoreApplication::applicationName().toStdString(), "TolvoDesktopReview5");
  EXPECT_EQ(win->sz(15), 15);
}

// Replaces the fixture's window with a small one, to see that geometry and fonts follow the scale,
// and then with one at scale 1 to measure the list font.
TEST_F(WindowTest, ScaleAppliesToEveryControlAndFont) {
  win = std::make_unique<Window>(false, Window::Handlers{});
  ASSERT_TRUE(win->Create(WorkArea{0, 0, 640, 480}));
  EXPECT_DOUBLE_EQ(win->scale(), 0.55);
  EXPECT_EQ(MainWidget(*win)->size(), QSize(634, 398));  // 1152 * 0.55 + 0.5, 724 * 0.55 + 0.5
  win->page = 1;
  win->btn(10, "First", 20, 63, 170, 34);
  // Each value is scaled by 0.55 and rounded on its own: 20 gives 11, 63 gives 34.65 and so 35,
  // 170 gives 93.5 and so 94, 34 gives 18.7 and so 19.
  EXPECT_EQ(Widget(*win, 10)->geometry(), QRect(11, 35, 94, 19));
  // Indexed by font number, with pixel sizes as they are at scale 1; sz() turns them into the
  // expected size for this window.
  const int sizes[6] = {16, 15, 24, 14, 15, 18};
  const int weights[6] = {400, 600, 650, 400, 400, 600};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Font(*win, i).pixelSize(), win->sz(sizes[i]));
    EXPECT_EQ(Font(*win, i).weight(), weights[i]);
  }
  // The pages are laid out for Segoe UI and Consolas, or for the stand-ins
  // scripts/setup installs; any other face gives other widths.
  const QStringList sans = {"Segoe UI", "DejaVu Sans"};
  const QStringList mono = {"Consolas", "DejaVu Sans Mono"};
  for (int i = 0; i < 6; ++i) {
    const QStringList& want = i == 4 ? mono : sans;
    // QFontInfo tells which face was really found on this machine, whereas the QFont would only
    // repeat the family that was asked for.
    QFontInfo info(Font(*win, i));
    ASSERT_TRUE(want.contains(info.family()))
        << "font " << i << " resolved to \"" << info.family().toStdString() << "\": none of "
        << want.join(", ").toStdString()
        << " is installed; scripts/setup installs the stand-ins (fonts-dejavu-core)";
    EXPECT_EQ(info.fixedPitch(), i == 4) << i;
  }
  // The list font is narrowed to Consolas's advance of 0.55 em, which the
  // fixed-width list lines are laid out for.
  win = std::make_unique<Window>(false, Window::Handlers{});
  ASSERT_TRUE(win->Create(WorkArea{0, 0, 1182, 789}));
  // At scale 1 this is 15 pixels, so the expected advance is 8.25 pixels, give or take 0.45.
  // Averaging over 100 zeros evens out rounding of single glyphs.
  const double em = Font(*win, 4).pixelSize();
  EXPECT_NEAR(QFontMetricsF(Font(*win, 4)).horizontalAdvance(QString(100, u'0')) / 100, 0.55 * em,
              0.03 * em);
}

// Message boxes and the file dialog speak in the window's scaled fonts and
// are wide enough for their whole caption in the title bar.
TEST_F(WindowTest, DialogsTakeTheScaledFontsAndShowTheWholeCaption) {
  win = std::make_unique<Window>(false, Window::Handlers{});
  // A scale above 1 makes a dialog that kept unscaled fonts stand out: a 16 pixel text must become
  // 20.
  ASSERT_TRUE(win->Create(WorkArea{0, 0, 1920, 1040}));
  ASSERT_DOUBLE_EQ(win->scale(), 1.25);
  // What a dialog looked like while it was open. The values are copied out, so the checks after
  // the blocking call need no pointer to the dialog.
  struct Seen {
    QString title;
    int textPixels = 0;
    int buttonPixels = 0;
    int width = 0;
  };
  auto look = [](QDialog* d, QAbstractButton* button) {
    Seen s;
    s.title = d->windowTitle();
    s.textPixels = d->font().pixelSize();
    // The file dialog is passed without a button and gets 0 here, and its button size is not
    // checked.
    s.buttonPixels = button != nullptr ? button->font().pixelSize() : 0;
    s.width = d->width();
    return s;
  };
  // The caption in the window's bold body font, with room at least for the
  // icon and the close button of the title bar.
  auto needed = [&](const QString& caption) {
    return QFontMetrics(Font(*win, 1)).horizontalAdvance(caption) + win->sz(100);
  };

  Seen box;
  // popup() blocks in a modal event loop, so the look at the box has to be queued beforehand. The
  // zero timer fires inside that loop, and the click is what lets popup() return.
  QTimer::singleShot(0, [&] {
    auto* m = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(m, nullptr);
    box = look(m, m->button(QMessageBox::Ok));
    m->button(QMessageBox::Ok)->click();
  });
  win->popup("saved", kBoxInformation);
  EXPECT_EQ(box.title.toStdString(), "Tolvo v5   |   Simulation");
  EXPECT_EQ(box.textPixels, win->sz(16));
  EXPECT_EQ(box.buttonPixels, win->sz(15));
  EXPECT_GE(box.width, needed(box.title));

  Seen dialog;
  QTimer::singleShot(0, [&] {
    auto* f = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(f, nullptr);
    dialog = look(f, nullptr);
    f->reject();
  });
  // Rejecting the dialog must come back as an empty path, not as an error.
  EXPECT_EQ(win->pick(), "");
  EXPECT_EQ(dialog.title.toStdString(), "Choose a meter reading workbook");
  EXPECT_EQ(dialog.textPixels, win->sz(16));
  EXPECT_GE(dialog.width, needed(dialog.title));
}

TEST_F(WindowTest, TextsReadBackAsWrittenWithNulAsSpace) {
  buildPage();
  // The explicit length is needed, since a plain literal would end at the NUL and the test would
  // write just "a".
  win->set(14, std::string("a\0b", 3));
  EXPECT_EQ(win->read(14), "a b");
  EXPECT_EQ(qobject_cast<QLabel*>(Widget(*win, 14))->text().toStdString(), "a b");
  win->set(14, "line one\r\nline two");
  EXPECT_EQ(win->read(14), "line one\r\nline two");
  win->set(18, "  padded  ");
  EXPECT_EQ(win->read(18), "  padded  ");
  // read() returns the edit's content untouched, while text() trims the spaces at both ends.
  EXPECT_EQ(win->text(18), "padded");
  win->set(10, "Ledger & recovery");
  EXPECT_EQ(win->read(10), "Ledger & recovery");
  // Qt takes a single ampersand in a button text as a shortcut marker, so the widget holds it
  // doubled. read() must undo this and return the caption as it was set.
  EXPECT_EQ(qobject_cast<QPushButton*>(Widget(*win, 10))->text().toStdString(),
            "Ledger && recovery");
  // The two sides of the length limit: a text of 65535 characters reads back as empty, not cut
  // short, and one of 65534 comes back whole.
  win->set(14, std::string(65535, 'x'));
  EXPECT_EQ(win->read(14), "");
  win->set(14, std::string(65534, 'x'));
  EXPECT_EQ(win->read(14).size(), 65534u);
  win->notify("  hello");
  EXPECT_EQ(win->read(kStatusLine), "  hello");
  // notify() both writes the status line and highlights it; the label next to it shows that other
  // controls are left alone.
  EXPECT_TRUE(win->isHighlighted(kStatusLine));
  EXPECT_FALSE(win->isHighlighted(14));
}

TEST_F(WindowTest, EditTakesAtMost1024TypedCharacters) {
  buildPage();
  auto* e = qobject_cast<QLineEdit*>(Widget(*win, 18));
  e->setFocus();
  // Six keys more than the limit, which the edit must drop, leaving 1024.
  QTest::keyClicks(e, QString(1030, QChar(u'7')));
  EXPECT_EQ(win->read(18).size(), 1024u);
}

TEST_F(WindowTest, OnlyTheUserSelectionNotifies) {
  buildPage();
  // A selection made by code moves the index but must stay silent; otherwise a page that restores
  // its selection would trigger its own selection handler.
  win->selectAt(20, 2);
  EXPECT_EQ(win->index(20), 2);
  EXPECT_TRUE(commands.empty());
  clickRow(3);
  EXPECT_EQ(win->index(20), 3);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0], (Command{20, kSelectionChanged}));
  commands.clear();
  QListWidget* l = listW();
  QTest::mouseDClick(l->viewport(), Qt::LeftButton, Qt::NoModifier,
                     l->visualItemRect(l->item(3)).center());
  // Searches the record instead of comparing all of it, because the presses that make up a double
  // click may bring other notifications with them.
  EXPECT_NE(std::find(commands.begin(), commands.end(), Command{20, kDoubleClicked}),
            commands.end());
  commands.clear();
  // Emptying the list and clearing the selection also count as changes by code: index -1, no rows
  // and no commands.
  win->resetList(20);
  win->selectAt(20, -1);
  EXPECT_EQ(win->index(20), -1);
  EXPECT_EQ(win->count(20), 0);
  EXPECT_TRUE(commands.empty());
}

// Space and Return must each click the focused button exactly once, and typing "ab" gives one text
// change for each character, hence five commands in this order.
TEST_F(WindowTest, ButtonsByMouseAndKeyboardEditsOnChange) {
  buildPage();
  QTest::mouseClick(Widget(*win, 10), Qt::LeftButton);
  auto* b = Widget(*win, 25);
  b->setFocus();
  QTest::keyClick(b, Qt::Key_Space);
  QTest::keyClick(b, Qt::Key_Return);
  QTest::keyClicks(Widget(*win, 18), "ab");
  std::vector<Command> want = {
      {10, kClicked}, {25, kClicked}, {25, kClicked}, {18, kTextChanged}, {18, kTextChanged}};
  EXPECT_EQ(commands, want);
}

TEST_F(WindowTest, NoCommandsWhilePageIsBuilt) {
  buildPage();
  // Puts the finished page back into its building state; the button still exists and is enabled,
  // so only this flag can hold the click back.
  win->pageReady = false;
  QTest::mouseClick(Widget(*win, 10), Qt::LeftButton);
  EXPECT_TRUE(commands.empty());
}

TEST_F(WindowTest, TabWalksTheTabStopsInCreationOrder) {
  buildPage();
  // Qt reports a focus widget only for an active window, so the window must be active before focus
  // can be followed.
  QApplication::setActiveWindow(MainWidget(*win));
  ASSERT_TRUE(QTest::qWaitForWindowActive(MainWidget(*win), 30000));
  Widget(*win, 10)->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), Widget(*win, 10));
  std::vector<int> seen;
  for (int i = 0; i < 4; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    seen.push_back(QApplication::focusWidget()->property("tolvoId").toInt());
  }
  // Four Tab presses from button 10 visit the other three tab stops and wrap round to the start.
  // The label and the bars are passed over.
  EXPECT_EQ(seen, (std::vector<int>{18, 20, 25, 10}));
}

TEST_F(WindowTest, F8OnlyOnTheReviewPageAndNotWhileBusy) {
  buildPage();
  QTest::keyClick(Widget(*win, 18), Qt::Key_F8);
  EXPECT_EQ(f8, 1);
  // The focus and the key stay the same and only the page number changes, so the count staying at
  // 1 is down to the page. The busy case is covered in the job test.
  win->page = 4;
  QTest::keyClick(Widget(*win, 18), Qt::Key_F8);
  EXPECT_EQ(f8, 1);
}

TEST_F(WindowTest, SelfTestAnswersEveryQuestionYesAndShowsNothing) {
  // The first argument turns on self-test mode. No timer is queued to close a box here, so one
  // that did open would block the test.
  Window quiet(true, Window::Handlers{});
  ASSERT_TRUE(quiet.Create(WorkArea{0, 0, 1182, 789}));
  EXPECT_TRUE(quiet.ask("go?"));
  EXPECT_FALSE(quiet.popup("note", kBoxInformation));
  EXPECT_FALSE(quiet.popup("careful", kBoxWarning));
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(WindowTest, QuestionBoxHasCaptionIconAndNoAsDefault) {
  std::string caption;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  bool defaultIsNo = false;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    caption = box->windowTitle().toStdString();
    icon = box->icon();
    defaultIsNo = box->defaultButton() == box->button(QMessageBox::No);
    // Enter takes the default button.
    QTest::keyClick(box, Qt::Key_Return);
  });
  // Return pressed in the box takes No, so a stray Enter cannot confirm an action. The second
  // question below clicks Yes to show the other answer.
  EXPECT_FALSE(win->ask("Apply?"));
  EXPECT_EQ(caption, "Tolvo v5   |   Simulation");
  EXPECT_EQ(icon, QMessageBox::Question);
  EXPECT_TRUE(defaultIsNo);

  QTimer::singleShot(0, [] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    box->button(QMessageBox::Yes)->click();
  });
  EXPECT_TRUE(win->ask("Apply?"));
}

TEST_F(WindowTest, WarnWritesTheStatusAndShowsTheMessage) {
  buildPage();
  std::vector<std::pair<std::string, uint32_t>> shown;
  // Stands in for the real box: it is handed the message and flags, and its return value serves as
  // the answer, so nothing blocks.
  win->boxAnswer = [&](const std::string& m, uint32_t f) {
    shown.push_back({m, f});
    return false;
  };
  // An OK status must pass through silently, leaving both the status line and the box untouched.
  win->warn(OK());
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(win->read(kStatusLine), "  status");
  win->warn(Status(Fail("select a row first")));
  // The status line carries a prefix, while the box gets the bare message.
  EXPECT_EQ(win->read(kStatusLine), "Action stopped. select a row first");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].first, "select a row first");
  EXPECT_EQ(shown[0].second, kBoxWarning);
}

// Holds the worker on a condition variable, so the busy state lasts exactly as long as the checks
// need. The closures refer to locals of this test, so waitIdle() has to finish before it returns.
TEST_F(WindowTest, JobDisablesTabStopsRefusesCloseAndCompletesOnTheUiThread) {
  buildPage();
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  // Atomic because the worker thread writes it and the test thread reads it; completedOnUi is
  // expected to be written on the test thread itself.
  std::atomic<bool> workerOnUi{false};
  std::thread::id ui = std::this_thread::get_id();
  bool completedOnUi = false;
  int second = 0;
  win->job("  Working\u2026", [&]() -> Completion {
    workerOnUi = std::this_thread::get_id() == ui;
    std::unique_lock<std::mutex> lock(mu);
    cv.wait(lock, [&] { return release; });
    return [&] { completedOnUi = std::this_thread::get_id() == ui; };
  });
  // A job started while another runs is dropped, not queued: the counter is still 0 after the
  // window has become idle.
  win->job("  Again", [&]() -> Completion {
    ++second;
    return [] {};
  });
  EXPECT_TRUE(win->busy());
  EXPECT_EQ(win->read(kStatusLine), "  Working\u2026");
  for (int id : {10, 18, 20, 25}) EXPECT_FALSE(Widget(*win, id)->isEnabled()) << id;
  EXPECT_TRUE(Widget(*win, 14)->isEnabled());
  QTest::mouseClick(Widget(*win, 10), Qt::LeftButton);
  // The page is 1, where F8 normally counts, so only the running job can keep f8 at 0.
  QTest::keyClick(Widget(*win, 18), Qt::Key_F8);
  EXPECT_TRUE(commands.empty());
  EXPECT_EQ(f8, 0);

  MainWidget(*win)->close();
  EXPECT_TRUE(win->exists());
  EXPECT_EQ(win->read(kStatusLine), "Wait for the active operation to finish.");

  {
    // Changing the flag under the mutex keeps the worker from missing the wake-up between its
    // check and its wait. The block ends before notify_all() so that the woken worker can take the
    // lock.
    std::lock_guard<std::mutex> lock(mu);
    release = true;
  }
  cv.notify_all();
  waitIdle();
  EXPECT_FALSE(win->busy());
  EXPECT_FALSE(workerOnUi);
  EXPECT_TRUE(completedOnUi);
  EXPECT_EQ(second, 0);
  for (int id : {10, 18, 20, 25}) EXPECT_TRUE(Widget(*win, id)->isEnabled()) << id;
  QTest::mouseClick(Widget(*win, 10), Qt::LeftButton);
  EXPECT_EQ(commands, (std::vector<Command>{{10, kClicked}}));
  // The same close that was refused during the job now goes through.
  MainWidget(*win)->close();
  EXPECT_FALSE(win->exists());
}

TEST_F(WindowTest, UpdateQueueRunsWhileBusyWithoutTouchingBusy) {
  buildPage();
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  win->job("  Working\u2026", [&]() -> Completion {
    std::unique_lock<std::mutex> lock(mu);
    cv.wait(lock, [&] { return release; });
    return [] {};
  });
  ASSERT_TRUE(win->busy());
  bool ran = false;
  // Put() is called from a foreign thread, as an updater would do. The join guarantees that the
  // closure is queued before events are processed, so one pass is enough to run it.
  std::thread([q = win->updateQueueHandle(), &ran] { q->Put([&ran] { ran = true; }); }).join();
  QCoreApplication::processEvents();
  EXPECT_TRUE(ran);
  EXPECT_TRUE(win->busy());  // the job's own completion has not come
  // If a queued update ended the busy state as a job's completion does, the controls would come
  // back to life in the middle of the job.
  EXPECT_FALSE(Widget(*win, 10)->isEnabled());
  {
    std::lock_guard<std::mutex> lock(mu);
    release = true;
  }
  cv.notify_all();
  waitIdle();
  EXPECT_FALSE(win->busy());
}

TEST_F(WindowTest, MultiLineDisplayWrapsLongLines) {
  win->clearPage();
  win->page = 6;
  std::string text = "short line\r\n";
  for (int i = 0; i < 60; ++i) text += "word" + std::to_string(i) + " ";
  // A run of 400 letters without a space can only fit if the display also breaks inside words.
  text += "\r\n" + std::string(400, 'x');
  win->control(51, "EDIT", text, 20, 113, 600, 300, 4,
               kStyleTabStop | kStyleVerticalScroll | kStyleMultiline | kStyleAutoVerticalScroll |
                   kStyleReadOnly,
               kExStyleSunkenEdge);
  win->pageReady = true;
  auto* e = qobject_cast<QPlainTextEdit*>(Widget(*win, 51));
  ASSERT_NE(e, nullptr);
  // Lets pending layout and resize events run, so that the scroll bar range read below is up to
  // date.
  QCoreApplication::processEvents();
  // Nothing lies beyond the right edge; the long lines take several rows.
  EXPECT_EQ(e->horizontalScrollBar()->maximum(), 0);
  // The plain text layout measures its height in lines, not pixels. The text has three lines of
  // its own, so more than 3 proves that wrapping took place.
  EXPECT_GT(e->document()->documentLayout()->documentSize().height(), 3.0);
  // The breaks made by wrapping are display only: the text reads back with just its own CR LF
  // pairs.
  EXPECT_EQ(win->read(51), text);
}

}  // namespace
}  // namespace tolvo::desktop
