// Renders every page to a PNG under the build folder, at scale 1.0 and at the
// smallest scale, and checks what a person would check in the pictures: every
// caption and label fits its control, and no two controls overlap.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <functional>

#include "desktop/constants.h"
#include "desktop/window_qt.h"
#include "fixture.h"
#include "samples/samples.h"

namespace tolvo::desktop {
namespace {

using testing::DesktopTest;

struct Scale {
  const char* name;
  WorkArea area;
};
void PrintTo(const Scale& s, std::ostream* os) { *os << s.name; }
const Scale kScales[] = {{"scale-1.00", {0, 0, 1182, 789}}, {"scale-0.55", {0, 0, 640, 480}}};

class PagePicturesTest : public DesktopTest, public ::testing::WithParamInterface<Scale> {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    Start(GetParam().area);
    dir = QString::fromUtf8(TOLVO_PAGES_DIR) + "/" + GetParam().name;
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
    for (QWidget* w : shown) {
      const QString raw = w->property("tolvoText").toString();
      QFontMetrics fm(w->font());
      const QRect r = w->geometry();
      if (auto* b = qobject_cast<QPushButton*>(w)) {
        int need = fm.horizontalAdvance(b->text().replace("&&", "&")) + d->win.sz(8);
        if (need > r.width()) out.push_back("button too narrow: " + raw.toStdString());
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

INSTANTIATE_TEST_SUITE_P(Scales, PagePicturesTest, ::testing::ValuesIn(kScales),
                         [](const ::testing::TestParamInfo<Scale>& info) {
                           return std::string(info.param.name[6] == '1' ? "Normal" : "Smallest");
                         });

}  // namespace
}  // namespace tolvo::desktop
