// Renders every page to a PNG under the build folder, at the scales clerks
// use (the smallest, 1280 x 720, 1.0 and the largest), and checks what a
// person would check in the pictures: every text fits its control, measured
// with the control's font, every list shows as many rows as its height holds,
// and no two controls overlap. CTest runs the suite a second time under
// QT_SCALE_FACTOR=1.5, as on a 1920 x 1080 screen at 150 %.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <functional>

#include "desktop/constants.h"
#include "desktop/window_qt.h"
#include "fixture.h"
#include "samples/samples.h"
#include "workbook_fixture.h"

namespace tolvo::desktop {
namespace {

using testing::DesktopTest;

struct Scale {
  const char* name;
  WorkArea area;
};
void PrintTo(const Scale& s, std::ostream* os) { *os << s.name; }
const Scale kScales[] = {{"Smallest", {0, 0, 640, 480}},
                         {"Screen1280x720", {0, 0, 1280, 720}},
                         {"Normal", {0, 0, 1182, 789}},
                         {"Largest", {0, 0, 1920, 1040}}};

// The device scale the suite runs under, as a folder name part.
QString deviceScale() {
  const char* factor = std::getenv("QT_SCALE_FACTOR");
  return QStringLiteral("device-") +
         QString::fromLatin1(factor != nullptr && *factor != '\0' ? factor : "1");
}

// A workbook with five-digit counts and three long cause groups: 10,000
// blank readings, 3,000 bad ones, 1,990 rows without an account and 4,999
// eligible rows.
std::string longCountsWorkbook() {
  review::fixture::Rows rows = {review::fixture::StandardHeader()};
  auto row = [&](int i, const std::string& account, const std::string& reading) {
    std::vector<std::string> r = review::fixture::DataRow(account, reading);
    r[2] = "MTR" + std::to_string(100000 + i);
    rows.push_back(r);
  };
  int i = 0;
  for (int k = 0; k < 10000; ++k, ++i) row(i, std::to_string(10000000 + i), "");
  for (int k = 0; k < 3000; ++k, ++i) row(i, std::to_string(10000000 + i), "12a");
  for (int k = 0; k < 1990; ++k, ++i) row(i, "", "5000");
  for (int k = 0; k < 4999; ++k, ++i) row(i, std::to_string(10000000 + i), "5000");
  return review::fixture::MakeWorkbook({{"Readings", rows}});
}

class PagePicturesTest : public DesktopTest, public ::testing::WithParamInterface<Scale> {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    Start(GetParam().area);
    dir = QString::fromUtf8(TOLVO_PAGES_DIR) + "/" + deviceScale() + "/" + GetParam().name;
    QDir().mkpath(dir);
  }

  // What a control paints: a plain label only its text, anything else its box.
  QRect painted(QWidget* w) {
    auto* l = qobject_cast<QLabel*>(w);
    if (l == nullptr || l->autoFillBackground()) return w->geometry();
    QRect r = w->geometry();
    QFontMetrics fm(w->font());
    QRect text = l->wordWrap() ? fm.boundingRect(QRect(0, 0, r.width(), r.height()),
                                                 Qt::TextWordWrap, l->text())
                               : fm.boundingRect(l->text());
    return QRect(r.topLeft(),
                 QSize(std::min(text.width(), r.width()), std::min(text.height(), r.height())));
  }

  // The problems a person would see on the page on screen.
  std::vector<std::string> problems() {
    std::vector<std::string> out;
    std::vector<QWidget*> shown;
    for (QWidget* w : Created(d->win)) {
      if (w->isVisible()) shown.push_back(w);
    }
    auto tooWide = [&](const QString& what, int need, int room) {
      out.push_back(what.left(60).toStdString() + ": needs " + std::to_string(need) + " px, has " +
                    std::to_string(room));
    };
    for (QWidget* w : shown) {
      const QString raw = w->property("tolvoText").toString();
      QFontMetrics fm(w->font());
      const QRect r = w->geometry();
      QStyle* style = w->style();
      const int frame = style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, w);
      if (auto* b = qobject_cast<QPushButton*>(w)) {
        QStyleOptionButton option;
        option.initFrom(b);
        option.rect = b->rect();
        const int room = style->subElementRect(QStyle::SE_PushButtonContents, &option, b).width();
        const int need = fm.horizontalAdvance(b->text().replace("&&", "&"));
        if (need > room) tooWide("button " + raw, need, room);
        if (fm.height() > r.height()) out.push_back("button too low: " + raw.toStdString());
      } else if (auto* l = qobject_cast<QLabel*>(w)) {
        QRect need = l->wordWrap() ? fm.boundingRect(QRect(0, 0, r.width(), 100000),
                                                     Qt::TextWordWrap, l->text())
                                   : fm.boundingRect(QRect(0, 0, 100000, 1000), 0, l->text());
        if (need.width() > r.width() || need.height() > r.height()) {
          out.push_back("text does not fit: " + l->text().left(60).toStdString() + " needs " +
                        std::to_string(need.width()) + "x" + std::to_string(need.height()) +
                        " has " + std::to_string(r.width()) + "x" + std::to_string(r.height()));
        }
      } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
        // Qt's line edit keeps two pixels of margin on each side of its text.
        const int room = r.width() - 2 * frame - 4;
        const int need = fm.horizontalAdvance(e->displayText());
        if (need > room) tooWide("edit " + e->text(), need, room);
      } else if (auto* list = qobject_cast<QListWidget*>(w)) {
        // Less the frame and the vertical scroll bar, when it shows. The
        // ledger and mail lists carry free texts (conflict details, mail
        // subjects) that are meant to be scrolled to; the other lists are
        // columns laid out to be read whole.
        const int id = w->property("tolvoId").toInt();
        const bool scrolled = id == 40 || id == 67;
        const int room = list->viewport()->width();
        for (int i = 0; i < list->count() && !scrolled; ++i) {
          const int need = fm.horizontalAdvance(list->item(i)->text());
          if (need > room) tooWide("list line " + list->item(i)->text(), need, room);
        }
        // As many whole rows of the list's font as fit inside the frame and
        // above the horizontal scroll bar.
        const QScrollBar* hbar = list->horizontalScrollBar();
        const int inside =
            r.height() - 2 * list->frameWidth() - (hbar->isVisible() ? hbar->height() : 0);
        const int holds = std::min(list->count(), inside / fm.height());
        int whole = 0;
        for (int i = 0; i < list->count(); ++i) {
          const QRect row = list->visualItemRect(list->item(i));
          if (row.top() >= 0 && row.bottom() < list->viewport()->height()) ++whole;
        }
        if (whole < holds) {
          out.push_back("list " + std::to_string(w->property("tolvoId").toInt()) + " shows " +
                        std::to_string(whole) + " rows, its height holds " + std::to_string(holds));
        }
      }
    }
    for (size_t i = 0; i < shown.size(); ++i) {
      for (size_t j = i + 1; j < shown.size(); ++j) {
        if (painted(shown[i]).intersects(painted(shown[j]))) {
          out.push_back(
              "overlap: " + shown[i]->property("tolvoText").toString().left(30).toStdString() +
              " / " + shown[j]->property("tolvoText").toString().left(30).toStdString());
        }
      }
    }
    return out;
  }

  void shoot(const std::string& name) {
    QCoreApplication::processEvents();
    QPixmap picture = MainWidget(d->win)->grab();
    ASSERT_TRUE(picture.save(dir + "/" + QString::fromStdString(name) + ".png"));
    for (const std::string& p : problems()) ADD_FAILURE() << name << ": " << p;
  }

  QString dir;
};

TEST_P(PagePicturesTest, EveryPage) {
  shoot("1-review-empty");

  click(kOpenSampleButton);
  choose(kRowsList, 2);
  shoot("1-review-sections");

  // A book from mail, with the longest origin texts the page shortens to.
  std::string bytes(samples::Read("01-clean.xlsx").value());
  ASSERT_TRUE(d->intake(bytes, "October meter readings for the northern district.xlsx",
                        "Meter Readings / Northern district / 2025",
                        "field.office.northern@city.example", "05 Nov 2025 14:03",
                        "October readings for the northern district, second delivery"));
  type(kFilterEdit, "mtr00");
  shoot("1-review-mail-origin");

  openSample(3);
  shoot("1-review-candidates");

  // Cells with an override, a zero-width space and right-to-left letters:
  // shown as codes and isolated, on the review and the preview page.
  {
    std::vector<std::string> overridden = review::fixture::DataRow("00000001", "\u202E1005");
    std::vector<std::string> arabic = review::fixture::DataRow("00000003", "5003");
    arabic[2] = "\u0639\u062F\u0627\u062F3";
    overridden[2] = "MTR\u200B0001";
    ASSERT_TRUE(d->intake(
        review::fixture::MakeWorkbook(
            {{"Data", {{"INTERIM"}, review::fixture::StandardHeader(), overridden, arabic}}}),
        "bidi.xlsx", "", "", "", ""));
    choose(kRowsList, 0);
    shoot("1-review-bidi");
    click(kPreviewButton);
    shoot("5-preview-bidi");
    click(kBackToReview);
  }

  openSample(4);
  click(kPreviewButton);
  ASSERT_EQ(d->win.page, kPreviewPage);
  shoot("5-preview");
  click(kSimulateAllButton);
  waitIdle();
  // A conflict: the changed workbook first, then the clean one.
  for (int sample : {2, 0}) {
    click(kNavWorkbooks);
    openSample(sample);
    click(kPreviewButton);
    click(kSimulateAllButton);
    waitIdle();
  }
  // A hold: a corrected row whose attempt stopped after its intent.
  click(kNavWorkbooks);
  openSample(4);
  type(kReadingEdit, "268");
  type(kReviewNoteEdit, "read from the photo");
  click(kSaveEditButton);
  click(kPreviewButton);
  ledger::Store crashing = d->store();
  crashing.Faults.CrashAfterIntent = true;
  ASSERT_TRUE(crashing.Import(d->confirmed));
  ledger::RunResult stopped;
  (void)crashing.RunReviewed(1, d->confirmed, &stopped);
  click(kBackToReview);
  click(kNavLedger);
  shoot("4-ledger");

  click(kDetailsButton);
  shoot("6-event-history");
  click(kBackToReview);
  choose(kRowsList, 0);
  click(kSourceCellsButton);
  shoot("6-source-cells");
  click(kBackToReview);

  d->attachments = {
      {"101", "2", "October readings for the northern district, second delivery of the month",
       "field.office.northern@city.example", "1762351380000",
       "October meter readings for the northern district.xlsx"},
      {"102", "2", "Mixed", "depot@city.example", "yesterday", "sections.xlsx"}};
  click(kNavMail);
  shoot("2-mail");

  click(kNavTerminal);
  d->win.set(kCheckResult,
             "Check failed. cannot read PCOMM. Check that the session is open, signed in and "
             "available to HACL automation");
  d->win.notify("  No terminal input was sent.");
  shoot("3-terminal");

  click(kLaneButton);
  click(kNavLedger);
  shoot("4-ledger-final-empty");
}

// The counts line keeps the F8 hint on one line, with as many cause groups
// as fit: a group is dropped only when the line with it would not fit.
TEST_P(PagePicturesTest, LongCountsKeepTheHint) {
  ASSERT_TRUE(d->intake(longCountsWorkbook(), "long counts.xlsx", "", "", "", ""));
  shoot("1-review-long-counts");
  const std::string counts = "19989 rows / 4999 eligible / 14990 review / 0 excluded / Rev 1    [";
  const std::string hint = "]  (F8 next issue)";
  const std::string line = d->win.read(17);
  ASSERT_TRUE(line.starts_with(counts)) << line;
  ASSERT_TRUE(line.ends_with(hint)) << line;
  const std::vector<std::string> groups = {"Blank reading:10000", "Bad reading:3000",
                                           "Missing identity:1990"};
  const std::string summary = line.substr(counts.size(), line.size() - counts.size() - hint.size());
  QLabel* label = qobject_cast<QLabel*>(Widget(d->win, 17));
  const int room = label->contentsRect().width();
  QFontMetrics fm(label->font());
  auto width = [&](const std::string& text) {
    return fm.horizontalAdvance(QString::fromStdString(text));
  };
  std::vector<std::string> parts;
  for (size_t from = 0;;) {
    size_t comma = summary.find(", ", from);
    parts.push_back(summary.substr(from, comma - from));
    if (comma == std::string::npos) break;
    from = comma + 2;
  }
  ASSERT_LE(parts.size(), groups.size()) << summary;
  for (size_t i = 0; i + 1 < parts.size(); ++i) EXPECT_EQ(parts[i], groups[i]);
  auto through = [&](size_t n) {
    std::string text = counts;
    for (size_t i = 0; i < n; ++i) text += (i ? ", " : "") + groups[i];
    return text + hint;
  };
  const size_t n = parts.size();
  if (parts.back() == groups[n - 1]) {
    // A group is left out only when the line with it would be too wide.
    if (n < groups.size()) EXPECT_GT(width(through(n + 1)), room) << line;
  } else {
    // The last cause is shortened, its count kept, only when it alone is
    // too wide.
    ASSERT_EQ(n, 1u) << summary;
    EXPECT_TRUE(parts[0].ends_with("\u2026:10000")) << summary;
    EXPECT_GT(width(through(1)), room) << line;
  }
  EXPECT_LE(width(line), room);
}

INSTANTIATE_TEST_SUITE_P(Scales, PagePicturesTest, ::testing::ValuesIn(kScales),
                         [](const ::testing::TestParamInfo<Scale>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace tolvo::desktop
