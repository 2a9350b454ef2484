/*
 * Runs a desktop on a throwaway data folder and drives it with synthetic mouse and key events sent
 * to its real widgets. Start replaces the window's message box and file picker hooks, so a box is
 * recorded in boxes and answered from the answers queue, and the read helpers look at those
 * records or at the widgets. SetUp points the environment into the temporary folder before Start
 * builds the desktop, and TearDown drops the desktop before it deletes that folder. A test that
 * starts a job calls waitIdle, which pumps the event loop until the job is over.
 */
#include "fixture.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <cstdlib>

#include "base/encoding.h"
#include "desktop/constants.h"
#include "desktop/window_qt.h"

namespace tolvo::desktop::testing {

namespace fs = std::filesystem;

fs::path MakeTempDir(const std::string& prefix) {
  fs::path base = fs::temp_directory_path();
  for (;;) {
    fs::path dir = base / (prefix + NewRandomID().value().substr(0, 10));
    // False means the name is already taken, so the loop draws another; other failures throw and
    // end it.
    if (fs::create_directory(dir)) return dir;
  }
}

void DesktopTest::SetUp() {
  tmp = MakeTempDir("tolvo-desktop-test-");
  setenv("XDG_DATA_HOME", (tmp / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (tmp / "config").c_str(), 1);
  setenv("HOME", (tmp / "home").c_str(), 1);
  // The ledger tests expect this name as the Operator of a resolution.
  setenv("USER", "clerk.one", 1);
  setenv("SystemRoot", (tmp / "Windows").c_str(), 1);
  dataDir = tmp / "desktop";
  Start();
}

void DesktopTest::TearDown() {
  d.reset();
  // With an error_code a failed removal is ignored instead of throwing out of the teardown.
  std::error_code ec;
  fs::remove_all(tmp, ec);
}

void DesktopTest::Start(std::optional<WorkArea> area) {
  // The old desktop goes first, so two never work on dataDir together. The folder itself is kept,
  // as are boxes and answers.
  d.reset();
  Options o;
  o.dataDir = dataDir;
  o.workArea = area;
  o.updates = updates;
  o.mailCAFile = mailCAFile;
  d = std::make_unique<Desktop>(std::move(o));
  d->win.boxAnswer = [this](const std::string& message, uint32_t flags) {
    boxes.push_back({message, flags});
    // Only a yes/no box uses up an answer. With answers {true}, a warning followed by a question
    // leaves the queue alone, then gives Yes to the question.
    if ((flags & kBoxYesNo) == 0 || answers.empty()) return false;
    bool yes = answers.front();
    answers.pop_front();
    return yes;
  };
  d->win.pickAnswer = [] { return std::string(); };
  Status made = d->createWindow();
  ASSERT_TRUE(made) << made.error().message();
  d->win.Show();
}

void DesktopTest::click(int id) {
  auto* b = qobject_cast<QPushButton*>(Widget(d->win, id));
  ASSERT_NE(b, nullptr) << "no button " << id;
  QTest::mouseClick(b, Qt::LeftButton);
}

void DesktopTest::type(int id, const std::string& text) {
  auto* e = qobject_cast<QLineEdit*>(Widget(d->win, id));
  ASSERT_NE(e, nullptr) << "no edit " << id;
  e->setFocus();
  e->selectAll();
  // Typing an empty text sends no keys, so the old text has to be deleted by a key of its own.
  QTest::keyClick(e, Qt::Key_Backspace);
  QTest::keyClicks(e, QString::fromUtf8(text.c_str()));
}

namespace {
QPoint rowPoint(QListWidget* l, int row) {
  // The item's rectangle is relative to the viewport, so scrolling must come first or a hidden row
  // gives a point outside it.
  l->scrollToItem(l->item(row));
  return l->visualItemRect(l->item(row)).center();
}
}  // namespace

void DesktopTest::choose(int id, int row) {
  auto* l = qobject_cast<QListWidget*>(Widget(d->win, id));
  ASSERT_NE(l, nullptr) << "no list " << id;
  ASSERT_LT(row, l->count());
  QTest::mouseClick(l->viewport(), Qt::LeftButton, Qt::NoModifier, rowPoint(l, row));
}

void DesktopTest::doubleClick(int id, int row) {
  auto* l = qobject_cast<QListWidget*>(Widget(d->win, id));
  ASSERT_NE(l, nullptr) << "no list " << id;
  QPoint p = rowPoint(l, row);
  QTest::mouseClick(l->viewport(), Qt::LeftButton, Qt::NoModifier, p);
  QTest::mouseDClick(l->viewport(), Qt::LeftButton, Qt::NoModifier, p);
}

void DesktopTest::pressKey(int key) {
  QWidget* target = QApplication::focusWidget();
  // Without a focused widget in the main window, the key goes to the window itself.
  if (target == nullptr || target->window() != MainWidget(d->win)) target = MainWidget(d->win);
  QTest::keyClick(target, static_cast<Qt::Key>(key));
}

bool DesktopTest::closeWindow() {
  QWidget* w = MainWidget(d->win);
  if (w == nullptr) return true;
  w->close();
  // During a run the window can outlive this call even after a Yes, since it closes once the run
  // has stopped; such a test must keep pumping events.
  QCoreApplication::processEvents();
  return !d->win.exists();
}

void DesktopTest::waitIdle() {
  QElapsedTimer t;
  t.start();
  while (d->win.busy() && t.elapsed() < 60000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  ASSERT_FALSE(d->win.busy()) << "job still running";
}

std::vector<std::string> DesktopTest::lines(int id) const {
  std::vector<std::string> out;
  auto* l = qobject_cast<QListWidget*>(Widget(d->win, id));
  // A missing list reads the same as an empty one.
  if (l == nullptr) return out;
  for (int i = 0; i < l->count(); ++i) out.push_back(l->item(i)->text().toStdString());
  return out;
}

bool DesktopTest::enabled(int id) const {
  QWidget* w = Widget(d->win, id);
  return w != nullptr && w->isEnabled();
}

void DesktopTest::openSample(int index) {
  choose(kSamplesList, index);
  click(kOpenSampleButton);
}

std::vector<std::string> DesktopTest::questions() const {
  std::vector<std::string> out;
  for (const Box& b : boxes) {
    // The flags must match exactly, and boxes is not cleared between calls, so the result covers
    // the test so far.
    if (b.flags == kQuestionFlags) out.push_back(b.message);
  }
  return out;
}

std::vector<std::string> DesktopTest::warnings() const {
  std::vector<std::string> out;
  for (const Box& b : boxes) {
    if (b.flags == kBoxWarning) out.push_back(b.message);
  }
  return out;
}

}  // namespace tolvo::desktop::testing
