// The Qt Widgets backend of the window layer.
#include "desktop/window_qt.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QFileDialog>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSpacerItem>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QTextOption>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <thread>

#include "base/utf8.h"
#include "desktop/constants.h"
#include "desktop/window.h"

namespace tolvo::desktop {

namespace {

const QColor kNormalBack(245, 247, 249);
const QColor kNormalText(35, 54, 60);
const QColor kHighlightBack(16, 60, 72);
const QColor kHighlightText(255, 255, 255);

constexpr int kReadLimit = 65534;
// What a dialog's title bar needs beside its caption, in grid units: the
// icon, the close button and the frame's margins, with room to spare for the
// window manager's bolder or larger title font.
constexpr int kTitleBarRoom = 140;

// Properties that carry what Qt widgets do not keep themselves.
constexpr const char* kStyleProperty = "tolvoStyle";
constexpr const char* kRawProperty = "tolvoText";
constexpr const char* kIdProperty = "tolvoId";
// Set while the program itself changes a list's selection, so that only a
// selection the user made reaches the command table.
constexpr const char* kQuietProperty = "tolvoQuiet";
// A list's horizontal scroll extent in pixels.
constexpr const char* kExtentProperty = "tolvoExtent";

struct FontSpec {
  bool mono;
  int size;
  int weight;
};
constexpr FontSpec kFonts[6] = {
    {false, 16, 400}, {false, 15, 600}, {false, 24, 650},
    {false, 14, 400}, {true, 15, 400},  {false, 18, 600},
};

// u: the control text, with every NUL shown as a space.
QString u(std::string_view text) {
  QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  s.replace(QChar(u'\0'), QChar(u' '));
  return s;
}

std::string fromQ(const QString& s) {
  QByteArray b = s.toUtf8();
  return std::string(b.constData(), static_cast<size_t>(b.size()));
}

// Line breaks arrive as CR LF, as the pages write them.
QString displayText(std::string_view text) {
  QString s = u(text);
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  s.replace(QChar(u'\r'), QChar(u'\n'));
  return s;
}

// A push button caption shows "&" itself; it is not a mnemonic marker.
QString buttonText(std::string_view text) {
  QString s = displayText(text);
  s.replace(QStringLiteral("&"), QStringLiteral("&&"));
  return s;
}

uint32_t styleOf(const QWidget* w) { return w->property(kStyleProperty).toUInt(); }

// A list's row is one line of the list's font, as a list box's item is, so
// the list shows every row its height holds (the style's own row adds padding
// that costs a row at some scales). It is at least the list's horizontal
// extent wide, so that much can be scrolled to. All rows have the size of the
// first, which is the only one measured.
class ListRows : public QStyledItemDelegate {
 public:
  ListRows(QListWidget* list, int padding) : QStyledItemDelegate(list), padding_(padding) {}

  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
    auto* list = static_cast<QListWidget*>(parent());
    QFontMetrics fm(list->font());
    const int width = std::max(list->property(kExtentProperty).toInt(),
                               fm.horizontalAdvance(index.data().toString()) + padding_);
    return QSize(width, fm.height());
  }

 private:
  int padding_;
};

class QuietList {
 public:
  explicit QuietList(QListWidget* l) : l_(l) { l_->setProperty(kQuietProperty, true); }
  ~QuietList() { l_->setProperty(kQuietProperty, false); }

 private:
  QListWidget* l_;
};

}  // namespace

class MainFrame;

// What the Qt backend keeps for a Window.
struct Window::Impl {
  explicit Impl(Window& win) : w(win) {}

  QWidget* find(int id) const {
    auto it = controls.find(id);
    return it == controls.end() ? nullptr : it->second;
  }
  void makeFonts();
  // Place the window's outer frame, decorations included, in the middle of
  // the work area.
  void centre();
  // A dialog in the window's scaled fonts, wide enough for its whole caption.
  void dress(QDialog& dialog, const QString& caption) const;
  void onClose(bool& accept);
  void onJobMessage();
  void onUpdateMessage();
  bool onKey(const QKeyEvent& key);
  void onCommand(int id, int code);

  Window& w;
  MainFrame* frame = nullptr;
  WorkArea area;
  std::vector<std::unique_ptr<QFont>> fonts;
  std::map<int, QWidget*> controls;
  std::vector<QWidget*> created;
  std::set<QWidget*> highlighted;
};

// The main window: fixed size, owner of every control, receiver of the two
// application messages and of close requests.
class MainFrame : public QWidget {
 public:
  explicit MainFrame(Window* w) : window_(w) {}

 protected:
  bool event(QEvent* e) override {
    if (e->type() == static_cast<QEvent::Type>(kJobMessage)) {
      window_->impl().onJobMessage();
      return true;
    }
    if (e->type() == static_cast<QEvent::Type>(kUpdateMessage)) {
      window_->impl().onUpdateMessage();
      return true;
    }
    if (e->type() == static_cast<QEvent::Type>(kProgressMessage)) {
      window_->showProgress();
      return true;
    }
    if (e->type() == static_cast<QEvent::Type>(kFrontMessage)) {
      if (isMinimized()) showNormal();
      raise();
      activateWindow();
      return true;
    }
    const bool handled = QWidget::event(e);
    // The window manager adds its frame after the window is shown; once the
    // frame is known the window is centred again by its outer size, once, so
    // that a window the user moved stays where it was put.
    if (!framed_ &&
        (e->type() == QEvent::Show || e->type() == QEvent::Move || e->type() == QEvent::Resize) &&
        frameGeometry().size() != size()) {
      framed_ = true;
      window_->impl().centre();
    }
    return handled;
  }
  void closeEvent(QCloseEvent* e) override {
    bool accept = false;
    window_->impl().onClose(accept);
    if (accept) {
      e->accept();
    } else {
      e->ignore();
    }
  }

 private:
  Window* window_;
  bool framed_ = false;
};

namespace {

// Keys reach the window before any control sees them, as the message loop's
// own check does, so F8 works from whichever control has the focus.
class KeyFilter : public QObject {
 public:
  KeyFilter(Window* w, QObject* parent) : QObject(parent), window_(w) {}

 protected:
  bool eventFilter(QObject* obj, QEvent* e) override {
    if (e->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(e);
    QWidget* main = MainWidget(*window_);
    auto* target = qobject_cast<QWidget*>(obj);
    if (main == nullptr || target == nullptr || target->window() != main) return false;
    return window_->impl().onKey(*key);
  }

 private:
  Window* window_;
};

}  // namespace

Window::Window(bool selfTest, Handlers handlers)
    : selfTest_(selfTest),
      handlers_(std::move(handlers)),
      jobQueue_(std::make_shared<CompletionQueue>()),
      updateQueue_(std::make_shared<CompletionQueue>()),
      impl_(std::make_unique<Impl>(*this)) {}

Window::~Window() {
  jobQueue_->SetBell({});
  updateQueue_->SetBell({});
  progress_->SetBell({});
  front_->Set({});
  delete impl_->frame;
  // Controls and frames destroyed while no loop ran are still waiting.
  if (qApp != nullptr) QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

namespace {

// The faces the pages are laid out for come first; after them the stand-ins
// that scripts/setup installs (fonts-dejavu-core), each narrowed to about the
// width of the face it stands in for: DejaVu Sans to Segoe UI's, DejaVu Sans
// Mono to Consolas's advance (0.55 em against its 0.60). They are looked up
// by family name in the font database, which the toolkit fills from
// fontconfig: a generic name such as "monospace", narrowed, can resolve to a
// proportional condensed face once more font packages are installed.
struct Face {
  const char* family;
  int stretch;
};
constexpr Face kSansFaces[] = {{"Segoe UI", 100}, {"DejaVu Sans", 84}};
constexpr Face kMonoFaces[] = {{"Consolas", 100}, {"DejaVu Sans Mono", 91}};

struct Chosen {
  QString family;
  int stretch;
};

template <size_t N>
Chosen chooseFace(const Face (&faces)[N], QFontDatabase::SystemFont fallback) {
  for (const Face& f : faces) {
    QString family = QString::fromLatin1(f.family);
    if (QFontDatabase::hasFamily(family)) return {family, f.stretch};
  }
  // None installed: the toolkit's own face, at its own width, so that the
  // program still runs; the window test names the missing faces.
  return {QFontDatabase::systemFont(fallback).family(), 100};
}

}  // namespace

void Window::Impl::makeFonts() {
  const Chosen sans = chooseFace(kSansFaces, QFontDatabase::GeneralFont);
  const Chosen mono = chooseFace(kMonoFaces, QFontDatabase::FixedFont);
  fonts.clear();
  for (const FontSpec& font : kFonts) {
    auto f = std::make_unique<QFont>(font.mono ? mono.family : sans.family);
    f->setStyleHint(font.mono ? QFont::TypeWriter : QFont::SansSerif);
    f->setStretch(font.mono ? mono.stretch : sans.stretch);
    if (font.mono) f->setFixedPitch(true);
    f->setPixelSize(std::max(1, w.sz(font.size)));
    f->setWeight(static_cast<QFont::Weight>(font.weight));
    f->setItalic(false);
    f->setUnderline(false);
    f->setStrikeOut(false);
    fonts.push_back(std::move(f));
  }
}

const QFont& Font(const Window& w, int index) {
  return *w.impl().fonts.at(static_cast<size_t>(index));
}

Status Window::Create(std::optional<WorkArea> area) {
  if (qApp == nullptr) return Fail("cannot initialize window class");
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!area && screen != nullptr) {
    QRect r = screen->availableGeometry();
    area = WorkArea{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
  }
  scale_ = area ? ScaleFor(*area) : 1.0;
  impl_->makeFonts();
  if (screen == nullptr) return Fail("cannot create desktop window");

  impl_->frame = new MainFrame(this);
  impl_->frame->setObjectName(QString::fromLatin1(kWindowClass));
  impl_->frame->setWindowTitle(QString::fromUtf8(kWindowTitle));
  impl_->frame->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                               Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                               Qt::MSWindowsFixedSizeDialogHint);
  QPalette pal = impl_->frame->palette();
  pal.setColor(QPalette::Window, kNormalBack);
  pal.setColor(QPalette::WindowText, kNormalText);
  impl_->frame->setPalette(pal);
  impl_->frame->setAutoFillBackground(true);
  impl_->frame->setFixedSize(sz(kGridWidth), sz(kGridHeight));
  impl_->area = area.value_or(WorkArea{});
  impl_->centre();

  QPointer<MainFrame> target(impl_->frame);
  auto bell = [target](int type) {
    return [target, type] {
      if (target) QCoreApplication::postEvent(target, new QEvent(static_cast<QEvent::Type>(type)));
    };
  };
  jobQueue_->SetBell(bell(kJobMessage));
  updateQueue_->SetBell(bell(kUpdateMessage));
  progress_->SetBell(bell(kProgressMessage));
  front_->Set(bell(kFrontMessage));
  qApp->installEventFilter(new KeyFilter(this, impl_->frame));
  return OK();
}

void Window::Impl::centre() {
  // A top-level widget is moved by its frame's top-left corner.
  const QRect outer = frame->frameGeometry();
  frame->move((area.left + area.right - outer.width()) / 2,
              (area.top + area.bottom - outer.height()) / 2);
}

void Window::Impl::dress(QDialog& dialog, const QString& caption) const {
  dialog.setFont(*fonts[0]);
  dialog.setMinimumWidth(QFontMetrics(*fonts[1]).horizontalAdvance(caption) + w.sz(kTitleBarRoom));
}

void Window::Show() {
  if (impl_->frame == nullptr) return;
  impl_->frame->show();
  impl_->frame->activateWindow();
}

void Window::Run() {
  if (impl_->frame == nullptr) return;
  QApplication::exec();
}

void Window::Destroy() {
  if (impl_->frame == nullptr) return;
  jobQueue_->SetBell({});
  updateQueue_->SetBell({});
  progress_->SetBell({});
  front_->Set({});
  pageReady = false;
  impl_->controls.clear();
  impl_->created.clear();
  impl_->highlighted.clear();
  MainFrame* f = impl_->frame;
  impl_->frame = nullptr;
  f->hide();
  // The frame may be the one delivering the event that got us here.
  f->deleteLater();
  QCoreApplication::quit();
}

bool Window::exists() const { return impl_->frame != nullptr; }

int Window::focusedId() const {
  // The frame's focus child: the control that has the focus while the
  // window is active, and gets it back when it is activated again.
  QWidget* f = impl_->frame == nullptr ? nullptr : impl_->frame->focusWidget();
  if (f == nullptr) return kNoId;
  for (const auto& [id, widget] : impl_->controls) {
    if (widget == f || widget->isAncestorOf(f)) return id;
  }
  return kNoId;
}

void Window::focus(int id) {
  if (QWidget* w = impl_->find(id)) w->setFocus(Qt::OtherFocusReason);
}

int Window::firstInputId() const {
  for (QWidget* w : impl_->created) {
    if (!qobject_cast<QLineEdit*>(w) && !qobject_cast<QListWidget*>(w) &&
        !qobject_cast<QPlainTextEdit*>(w)) {
      continue;
    }
    for (const auto& [id, widget] : impl_->controls) {
      if (widget == w) return id;
    }
  }
  return kNoId;
}

bool Window::has(int id) const { return impl_->controls.count(id) != 0; }

QWidget* MainWidget(const Window& w) { return w.impl().frame; }

QWidget* Widget(const Window& w, int id) { return w.impl().find(id); }

const std::vector<QWidget*>& Created(const Window& w) { return w.impl().created; }

bool Window::isHighlighted(int id) const {
  QWidget* w = impl_->find(id);
  return w != nullptr && impl_->highlighted.count(w) != 0;
}

std::vector<std::string> Window::texts() const {
  std::vector<std::string> out;
  for (QWidget* w : impl_->created) {
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
      out.push_back(fromQ(e->text()));
    } else if (auto* p = qobject_cast<QPlainTextEdit*>(w)) {
      out.push_back(fromQ(p->toPlainText()));
    } else {
      out.push_back(fromQ(w->property(kRawProperty).toString()));
    }
  }
  return out;
}

void Window::control(int id, std::string_view cls, std::string_view text, int x, int y, int w,
                     int h, int font, uint32_t style, uint32_t exStyle) {
  if (font < 0 || font > 5 || impl_->frame == nullptr) {
    std::fprintf(stderr, "Create %.*s invalid font or missing window\n",
                 static_cast<int>(cls.size()), cls.data());
    std::abort();
  }
  const int id16 = id;
  QWidget* widget = nullptr;
  if (cls == "STATIC") {
    auto* l = new QLabel(impl_->frame);
    l->setTextFormat(Qt::PlainText);
    l->setText(displayText(text));
    l->setMargin(0);
    l->setIndent(0);
    if (style & kStyleCentreVertically) {
      l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
      l->setWordWrap(false);
    } else {
      l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      l->setWordWrap(true);
    }
    l->setProperty(kRawProperty, QString::fromUtf8(text.data(), qsizetype(text.size())));
    widget = l;
  } else if (cls == "BUTTON") {
    auto* b = new QPushButton(buttonText(text), impl_->frame);
    b->setProperty(kRawProperty, QString::fromUtf8(text.data(), qsizetype(text.size())));
    // Enter on a focused button clicks it, as Space does.
    b->setAutoDefault(true);
    QObject::connect(b, &QPushButton::clicked, b,
                     [this, id16] { impl_->onCommand(id16, kClicked); });
    widget = b;
  } else if (cls == "EDIT" && (style & kStyleMultiline)) {
    auto* e = new QPlainTextEdit(impl_->frame);
    e->setPlainText(displayText(text));
    e->setReadOnly((style & kStyleReadOnly) != 0);
    e->setTabChangesFocus(true);
    // A multi-line edit without horizontal scrolling wraps its long lines
    // at the control's width, breaking a word only when it is wider.
    if (style & (kStyleAutoHorizontalScroll | kStyleHorizontalScroll)) {
      e->setLineWrapMode(QPlainTextEdit::NoWrap);
    } else {
      e->setLineWrapMode(QPlainTextEdit::WidgetWidth);
      e->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    }
    e->setVerticalScrollBarPolicy((style & kStyleVerticalScroll) ? Qt::ScrollBarAsNeeded
                                                                 : Qt::ScrollBarAlwaysOff);
    e->setHorizontalScrollBarPolicy((style & kStyleHorizontalScroll) ? Qt::ScrollBarAsNeeded
                                                                     : Qt::ScrollBarAlwaysOff);
    QObject::connect(e, &QPlainTextEdit::textChanged, e,
                     [this, id16] { impl_->onCommand(id16, kTextChanged); });
    widget = e;
  } else if (cls == "EDIT") {
    auto* e = new QLineEdit(impl_->frame);
    e->setText(u(text));
    e->setFrame((exStyle & kExStyleSunkenEdge) != 0);
    if (style & kStylePassword) e->setEchoMode(QLineEdit::Password);
    e->setReadOnly((style & kStyleReadOnly) != 0);
    QObject::connect(e, &QLineEdit::textChanged, e,
                     [this, id16] { impl_->onCommand(id16, kTextChanged); });
    widget = e;
  } else if (cls == "LISTBOX") {
    auto* l = new QListWidget(impl_->frame);
    l->setSelectionMode(QAbstractItemView::SingleSelection);
    l->setUniformItemSizes(true);
    l->setVerticalScrollBarPolicy((style & kStyleVerticalScroll) ? Qt::ScrollBarAsNeeded
                                                                 : Qt::ScrollBarAlwaysOff);
    l->setHorizontalScrollBarPolicy((style & kStyleHorizontalScroll) ? Qt::ScrollBarAsNeeded
                                                                     : Qt::ScrollBarAlwaysOff);
    l->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    l->setTextElideMode(Qt::ElideNone);
    l->setItemDelegate(new ListRows(l, sz(8)));
    if (style & kStyleListNotify) {
      QObject::connect(l, &QListWidget::itemSelectionChanged, l, [this, l, id16] {
        if (!l->property(kQuietProperty).toBool()) impl_->onCommand(id16, kSelectionChanged);
      });
      QObject::connect(l, &QListWidget::itemDoubleClicked, l,
                       [this, id16] { impl_->onCommand(id16, kDoubleClicked); });
    }
    widget = l;
  } else {
    std::fprintf(stderr, "Create %.*s unknown control class\n", static_cast<int>(cls.size()),
                 cls.data());
    std::abort();
  }
  if (exStyle & kExStyleSunkenEdge) {
    if (auto* frame = qobject_cast<QFrame*>(widget)) frame->setFrameShape(QFrame::StyledPanel);
  }
  widget->setProperty(kStyleProperty, style);
  widget->setProperty(kIdProperty, id);
  widget->setFocusPolicy((style & kStyleTabStop) ? Qt::StrongFocus : Qt::NoFocus);
  widget->setGeometry(sz(x), sz(y), sz(w), sz(h));
  widget->setFont(*impl_->fonts[static_cast<size_t>(font)]);
  if (id != 0) impl_->controls[id] = widget;
  impl_->created.push_back(widget);
  widget->show();
}

void Window::bar(int id, std::string_view text, int x, int y, int w, int h, int font) {
  control(id, "STATIC", text, x, y, w, h, font, kStyleNoPrefix | kStyleCentreVertically, 0);
  QWidget* made = impl_->created.back();
  impl_->highlighted.insert(made);
  QPalette pal = made->palette();
  pal.setColor(QPalette::Window, kHighlightBack);
  pal.setColor(QPalette::WindowText, kHighlightText);
  made->setPalette(pal);
  made->setAutoFillBackground(true);
}

void Window::clearPage() {
  focusBefore_ = focusedId();
  pageReady = false;
  for (QWidget* w : impl_->created) {
    // Deleting later: the control being destroyed may be the one whose
    // notification is running the command that rebuilds the page.
    w->blockSignals(true);
    w->hide();
    w->deleteLater();
  }
  impl_->controls.clear();
  impl_->created.clear();
  impl_->highlighted.clear();
}

void Window::set(int id, std::string_view text) {
  QWidget* w = impl_->find(id);
  if (w == nullptr) return;
  if (auto* l = qobject_cast<QLabel*>(w)) {
    l->setProperty(kRawProperty, QString::fromUtf8(text.data(), qsizetype(text.size())));
    l->setText(displayText(text));
  } else if (auto* b = qobject_cast<QPushButton*>(w)) {
    b->setProperty(kRawProperty, QString::fromUtf8(text.data(), qsizetype(text.size())));
    b->setText(buttonText(text));
  } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
    e->setText(u(text));
  } else if (auto* p = qobject_cast<QPlainTextEdit*>(w)) {
    p->setPlainText(displayText(text));
  }
}

std::string Window::read(int id) const {
  QWidget* w = impl_->find(id);
  if (w == nullptr) return "";
  QString s;
  if (auto* e = qobject_cast<QLineEdit*>(w)) {
    s = e->text();
  } else if (auto* p = qobject_cast<QPlainTextEdit*>(w)) {
    s = p->toPlainText();
    s.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
  } else {
    s = u(fromQ(w->property(kRawProperty).toString()));
  }
  if (s.size() > kReadLimit) return "";
  return fromQ(s);
}

bool Window::fits(int id, std::string_view text) const {
  QWidget* w = impl_->find(id);
  if (w == nullptr) return true;
  QFontMetrics fm(w->font());
  return fm.horizontalAdvance(displayText(text)) <= w->contentsRect().width();
}

intptr_t Window::signal(int id, unsigned message, intptr_t w, intptr_t) {
  QWidget* widget = impl_->find(id);
  if (widget == nullptr) return -1;
  auto* l = qobject_cast<QListWidget*>(widget);
  switch (message) {
    case kLimitText:
      if (auto* e = qobject_cast<QLineEdit*>(widget)) {
        e->setMaxLength(w <= 0 ? 32767 : static_cast<int>(w));
        return 0;
      }
      return -1;
    case kListReset:
      if (l == nullptr) return -1;
      {
        QuietList quiet(l);
        l->clear();
      }
      return 0;
    case kListCount:
      return l == nullptr ? -1 : l->count();
    case kListSelected:
      if (l == nullptr) return -1;
      {
        QList<QListWidgetItem*> sel = l->selectedItems();
        return sel.isEmpty() ? -1 : l->row(sel.front());
      }
    case kListSelect:
      if (l == nullptr) return -1;
      {
        QuietList quiet(l);
        if (w < 0 || w >= l->count()) {
          l->clearSelection();
          l->setCurrentRow(-1, QItemSelectionModel::Clear);
          return w < 0 ? 0 : -1;
        }
        l->setCurrentRow(static_cast<int>(w), QItemSelectionModel::ClearAndSelect);
        l->scrollToItem(l->item(static_cast<int>(w)));
      }
      return static_cast<intptr_t>(w);
    case kListExtent:
      // The extent is the scrollable width: every item is at least that wide.
      if (l == nullptr) return -1;
      l->setProperty(kExtentProperty, static_cast<int>(w));
      return 0;
    default:
      return -1;
  }
}

void Window::add(int id, std::string_view line) {
  auto* l = qobject_cast<QListWidget*>(impl_->find(id));
  if (l == nullptr) return;
  QuietList quiet(l);
  l->addItem(u(line));
}

void Window::splice(int id, int first, int count, std::span<const std::string_view> lines) {
  auto* l = qobject_cast<QListWidget*>(impl_->find(id));
  if (l == nullptr) return;
  QuietList quiet(l);
  l->clearSelection();
  l->setCurrentRow(-1, QItemSelectionModel::Clear);
  first = std::clamp(first, 0, l->count());
  count = std::clamp(count, 0, l->count() - first);
  if (count > 0) l->model()->removeRows(first, count);
  QStringList texts;
  texts.reserve(static_cast<qsizetype>(lines.size()));
  for (std::string_view line : lines) texts.push_back(u(line));
  if (!texts.isEmpty()) l->insertItems(first, texts);
}

int Window::index(int id) const {
  auto* l = qobject_cast<QListWidget*>(impl_->find(id));
  if (l == nullptr) return -1;
  QList<QListWidgetItem*> sel = l->selectedItems();
  return sel.isEmpty() ? -1 : l->row(sel.front());
}

int Window::count(int id) const {
  auto* l = qobject_cast<QListWidget*>(impl_->find(id));
  return l == nullptr ? 0 : l->count();
}

bool Window::popup(std::string_view message, uint32_t flags) {
  if (selfTest_) return (flags & kBoxYesNo) != 0;
  if (boxAnswer) return boxAnswer(std::string(message), flags);
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  switch (flags & kBoxIconMask) {
    case kBoxError:
      icon = QMessageBox::Critical;
      break;
    case kBoxQuestion:
      icon = QMessageBox::Question;
      break;
    case kBoxWarning:
      icon = QMessageBox::Warning;
      break;
    case kBoxInformation:
      icon = QMessageBox::Information;
      break;
    default:
      break;
  }
  QMessageBox box(icon, QString::fromUtf8(kBoxCaption), u(message), QMessageBox::NoButton,
                  impl_->frame);
  if (flags & kBoxYesNo) {
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton((flags & kBoxDefaultNo) ? QMessageBox::No : QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
  } else {
    box.setStandardButtons(QMessageBox::Ok);
  }
  const QString caption = QString::fromUtf8(kBoxCaption);
  impl_->dress(box, caption);
  for (QAbstractButton* b : box.buttons()) b->setFont(*impl_->fonts[1]);
  // A message box sizes itself to its contents when shown and ignores a
  // minimum width; a spacer across its grid carries the caption's width.
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
    grid->addItem(new QSpacerItem(box.minimumWidth(), 0, QSizePolicy::Fixed, QSizePolicy::Minimum),
                  grid->rowCount(), 0, 1, grid->columnCount());
  }
  return box.exec() == QMessageBox::Yes;
}

std::string Window::pick() {
  if (pickAnswer) return pickAnswer();
  if (selfTest_) return "";
  const QString title = QStringLiteral("Choose a meter reading workbook");
  QFileDialog dialog(impl_->frame, title, QString(), QStringLiteral("Excel workbook (*.xlsx)"));
  // The toolkit's own dialog, which takes the window's fonts; a desktop's
  // native one would keep its own.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  impl_->dress(dialog, title);
  if (dialog.exec() != QDialog::Accepted) return "";
  const QStringList chosen = dialog.selectedFiles();
  return chosen.isEmpty() ? std::string() : fromQ(chosen.front());
}

void Window::job(std::string_view status, Work work, int keepEnabled) {
  if (busy_) return;
  busy_ = true;
  jobKeep_ = keepEnabled;
  notify(status);
  QWidget* kept = impl_->find(keepEnabled);
  for (QWidget* w : impl_->created) {
    if ((styleOf(w) & kStyleTabStop) && w != kept) w->setEnabled(false);
  }
  std::thread([queue = jobQueue_, work = std::move(work)]() mutable {
    Completion c;
    try {
      c = work();
    } catch (...) {
      c = nullptr;
    }
    if (!c) c = [] {};
    queue->Put(std::move(c));
  }).detach();
}

void Window::Impl::onJobMessage() {
  std::optional<Completion> c = w.jobQueue_->TryTake();
  if (!c) return;
  w.busy_ = false;
  w.jobKeep_ = kNoId;
  for (QWidget* control : created) control->setEnabled(true);
  (*c)();
}

void Window::Impl::onUpdateMessage() {
  std::optional<Completion> c = w.updateQueue_->TryTake();
  if (c) (*c)();
}

void Window::Impl::onClose(bool& accept) {
  accept = w.closeRequested();
  if (accept) w.Destroy();
}

bool Window::Impl::onKey(const QKeyEvent& event) {
  const int key = event.key();
  if (key == Qt::Key_F8 && w.page == 1 && !w.busy_) {
    if (w.handlers_.nextIssue) w.handlers_.nextIssue();
    return true;
  }
  const Qt::KeyboardModifiers mods = event.modifiers() & ~Qt::KeypadModifier;
  std::optional<Shortcut> s;
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) && mods == Qt::NoModifier) {
    s = Shortcut::kEnter;
  } else if (key == Qt::Key_O && mods == Qt::ControlModifier) {
    s = Shortcut::kOpenFile;
  } else if (key == Qt::Key_F && mods == Qt::ControlModifier) {
    s = Shortcut::kFind;
  } else if (key == Qt::Key_F5 && mods == Qt::NoModifier) {
    s = Shortcut::kRefresh;
  }
  return s && w.onShortcut(*s);
}

void Window::Impl::onCommand(int id, int code) {
  if (!w.accepts(id) || frame == nullptr) return;
  if (w.handlers_.action) w.handlers_.action(id, code);
}

}  // namespace tolvo::desktop

// --- The toolkit ---

namespace tolvo::desktop {

namespace {

bool haveDisplay() {
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (display != nullptr && *display != '\0') || (wayland != nullptr && *wayland != '\0');
}

// In the self-test the only output is the failure line; the toolkit's own
// notes are not for anyone.
void dropToolkitMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

class QtToolkit : public Toolkit {
 public:
  QtToolkit() {
    // The toolkit gets a command line of our own: the user's arguments are
    // not toolkit options.
    static char program[] = "tolvo";
    static char* qtArgv[] = {program, nullptr};
    static int qtArgc = 1;
    SetApplicationIdentity();
    app_ = std::make_unique<QApplication>(qtArgc, qtArgv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setQuitOnLastWindowClosed(false);
  }

 private:
  std::unique_ptr<QApplication> app_;
};

}  // namespace

void SetApplicationIdentity() {
  // The X11 window class is the application name.
  QApplication::setApplicationName(QString::fromLatin1(kWindowClass));
  QApplication::setDesktopFileName(QStringLiteral("tolvo"));
}

Status PrepareToolkit(bool selfTest) {
  if (selfTest) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    qInstallMessageHandler(dropToolkitMessages);
    return OK();
  }
  if (!haveDisplay() && std::getenv("QT_QPA_PLATFORM") == nullptr) {
    return Fail("cannot create desktop window: no display available");
  }
  return OK();
}

std::unique_ptr<Toolkit> OpenToolkit(const std::filesystem::path& scratch) {
  if (QCoreApplication::instance() != nullptr) return nullptr;
  // Without a runtime folder the toolkit makes one of its own in the
  // temporary folder, which a run in a scratch folder would leave behind.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!scratch.empty() && (runtime == nullptr || *runtime == '\0')) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path own = scratch / "runtime";
    fs::create_directory(own, ec);
    fs::permissions(own, fs::perms::owner_all, fs::perm_options::replace, ec);
    setenv("XDG_RUNTIME_DIR", own.c_str(), 1);
  }
  return std::make_unique<QtToolkit>();
}

void ShowErrorBox(std::string_view message) {
  QMessageBox box(QMessageBox::Critical, QString::fromUtf8(kBoxCaption), u(message),
                  QMessageBox::Ok);
  box.exec();
}

}  // namespace tolvo::desktop
