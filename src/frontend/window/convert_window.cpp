/*
 * Builds the fixed-size conversion form and runs a conversion from it. The constructor places the
 * controls from twip coordinates, shrinks the font until the labels fit, wires the two buttons and
 * finally calls Form_Load for the starting choices. A click on Convert copies the controls into a
 * plain value struct, passes it to CheckInputs and, if nothing fails, to RunWithProgress with the
 * stored run options. Message boxes and file picking go through dialogs_, so a caller can supply
 * its own implementation.
 */
#include "frontend/window/convert_window.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <cmath>

#include "frontend/input_checks.h"
#include "frontend/window/run_progress.h"

namespace mivo::frontend {

namespace {

constexpr const char* kCaption = "Generate Database Conversion SQL";
// The client area in twips, 1440 to the inch. At 96 dots per inch a pixel is 15 twips, which makes
// the window 401 × 454 pixels.
constexpr int kClientWidth = 6015;
constexpr int kClientHeight = 6810;

// Every label ends at x = 2175 and is 255 high; every input stands at
// x = 2220 and is 3315 × 315. Twips.
constexpr int kLabelRight = 2175;
constexpr int kLabelHeight = 255;
constexpr int kInputLeft = 2220;
constexpr int kInputWidth = 3315;
constexpr int kInputHeight = 315;

// The browse button shares the first row's top and starts 45 twips right of the inputs, which end
// at 2220 + 3315 = 5535.
constexpr int kBrowseLeft = 5580, kBrowseTop = 120, kBrowseSize = 315;
constexpr int kConvertLeft = 1860, kConvertTop = 5640, kConvertWidth = 2295, kConvertHeight = 975;

QString ToQString(std::u16string_view text) {
  // QChar and char16_t are both 16-bit code units, so the text is copied without conversion. The
  // length is passed because a view need not end in a null character.
  return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

// A push button whose caption wraps onto several lines, centred, when one
// line does not fit.
class WrappingPushButton : public QPushButton {
 public:
  using QPushButton::QPushButton;

 protected:
  void paintEvent(QPaintEvent*) override {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QString caption = option.text;
    // The style draws the frame and focus mark from an option without text; otherwise it would
    // paint the caption on one line beneath the wrapped one.
    option.text.clear();
    painter.drawControl(QStyle::CE_PushButton, option);
    const QRect text_area = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    painter.drawText(text_area, Qt::AlignCenter | Qt::TextWordWrap, caption);
  }
};

// The font for the window's captions: the classic 8 pt dialog font where the
// system has it, smaller in steps of half a point until every label caption
// fits its label.
QFont CaptionFont(const QFont& base, const std::array<QLabel*, 13>& labels) {
  // The labels must already have their text and final geometry, and no entry of the array may be
  // null, since both are measured here.
  QFont font = base;
  font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                    QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), base.family()});
  // Tries 8, 7.5 and so on down to 5.5. If no size fits, the font keeps 5.5 points and captions
  // may be cut.
  for (double points = 8.0; points > 5.0; points -= 0.5) {
    font.setPointSizeF(points);
    QFontMetrics metrics(font);
    bool fits = true;
    for (const QLabel* label : labels) {
      if (metrics.horizontalAdvance(label->text()) > label->width() ||
          metrics.height() > label->height()) {
        fits = false;
        break;
      }
    }
    if (fits) break;
  }
  return font;
}

}  // namespace

int TwipsToPixels(int twips, double dots_per_inch) {
  // Rounds to the nearest pixel: 315 twips are 21 pixels at 96 dots per inch, and 26 (from 26.25)
  // at 120.
  return static_cast<int>(std::lround(twips * dots_per_inch / 1440.0));
}

engine::RunOptions ConvertWindow::DefaultRunOptions() {
  engine::RunOptions options;
  options.locale = engine::ProcessLocaleFormat();
  return options;
}

// A null `dialogs` is replaced by a plain WindowDialogs, so dialogs_ can be used without a check.
// The child widgets get this window as parent, which owns and deletes them.
ConvertWindow::ConvertWindow(std::shared_ptr<WindowDialogs> dialogs, engine::RunOptions run_options)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      dialogs_(dialogs ? std::move(dialogs) : std::make_shared<WindowDialogs>()),
      run_options_(std::move(run_options)) {
  setObjectName(QStringLiteral("frmConvert"));
  setWindowTitle(QString::fromLatin1(kCaption));

  QScreen* screen = QGuiApplication::primaryScreen();
  // Without a screen, 96 dots per inch is assumed. The two axes are scaled separately because
  // their densities can differ.
  const double dpi_x = screen != nullptr ? screen->logicalDotsPerInchX() : 96.0;
  const double dpi_y = screen != nullptr ? screen->logicalDotsPerInchY() : 96.0;
  auto place = [&](QWidget* widget, int left, int top, int width, int height) {
    widget->setGeometry(TwipsToPixels(left, dpi_x), TwipsToPixels(top, dpi_y),
                        TwipsToPixels(width, dpi_x), TwipsToPixels(height, dpi_y));
  };
  setFixedSize(TwipsToPixels(kClientWidth, dpi_x), TwipsToPixels(kClientHeight, dpi_y));

  // Takes the member pointer by reference, so that one call both creates the field and stores it
  // in the window.
  auto make_text = [&](QLineEdit*& member, const char* name, int top) {
    member = new QLineEdit(this);
    member->setObjectName(QString::fromLatin1(name));
    place(member, kInputLeft, top, kInputWidth, kInputHeight);
  };
  auto make_list = [&](QComboBox*& member, const char* name, int top,
                       std::initializer_list<const char*> items) {
    member = new QComboBox(this);
    member->setObjectName(QString::fromLatin1(name));
    member->setEditable(false);
    for (const char* item : items) member->addItem(QString::fromLatin1(item));
    // Adding the first item to an empty combo box selects it, so the selection is cleared after
    // filling.
    member->setCurrentIndex(-1);
    place(member, kInputLeft, top, kInputWidth, kInputHeight);
  };
  auto make_label = [&](int index, const char* caption, int top, int left) {
    QLabel* label = new QLabel(this);
    label->setObjectName(QStringLiteral("lblLabel_%1").arg(index));
    label->setTextFormat(Qt::PlainText);
    label->setText(QString::fromLatin1(caption));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setAutoFillBackground(false);
    // The width follows from the left edge, so a label that starts further right is narrower while
    // its right edge stays at 2175.
    place(label, left, top, kLabelRight - left, kLabelHeight);
    // The index is the label's number, not its row: label 12 stands in the fourth row. The calls
    // below must cover 0 to 12 once each, since CaptionFont reads the whole array.
    lblLabel[static_cast<size_t>(index)] = label;
  };

  // The rows, top to bottom. Label 0's caption has one literal "&": a plain
  // text label shows it as it is and defines no access key.
  make_label(0, "Database Path & Name:", 120, 300);
  make_text(txtDB_NAME, "txtDB_NAME", 120);
  make_label(1, "Database Connection String:", 540, 60);
  make_text(txtDB_CONNECT, "txtDB_CONNECT", 540);
  make_label(2, "Destination Database:", 960, 60);
  make_list(cboDestinationDB, "cboDestinationDB", 960, {});
  for (const char16_t* name : engine::kDestinationNames) cboDestinationDB->addItem(ToQString(name));
  // make_list cleared the selection while this list was still empty, so the names added since have
  // selected the first one. Back at -1, CheckInputs can tell that no destination was chosen.
  cboDestinationDB->setCurrentIndex(-1);
  make_label(12, "Max Object Name Lengfth:", 1380, 60);
  make_text(txtNameLength, "txtNameLength", 1380);
  txtNameLength->setText(QStringLiteral("64"));
  make_label(3, "White Space Conversion:", 1800, 60);
  make_list(cboWS, "cboWS", 1800, {"Eliminate Spaces", "Replaces Spaces with _"});
  make_label(4, "Prefix on Keywords:", 2220, 300);
  make_text(txtPreKey, "txtPreKey", 2220);
  txtPreKey->setText(QStringLiteral("_"));
  make_label(5, "Suffix on Keywords:", 2640, 300);
  make_text(txtSufKey, "txtSufKey", 2640);
  make_label(6, "Prefix on Index (mSQL v2):", 3060, 60);
  make_text(txtPreIn, "txtPreIn", 3060);
  make_label(7, "Suffix on Index (mSQL v2):", 3480, 180);
  make_text(txtSufIn, "txtSufIn", 3480);
  make_label(11, "Memo Field Size (mSQL v1):", 3900, 60);
  make_text(txtMemo, "txtMemo", 3900);
  txtMemo->setText(QStringLiteral("2024"));
  make_label(8, "Line Break Character:", 4320, 60);
  make_list(cboLineBreak, "cboLineBreak", 4320, {"\\n", "<br>", "Keep line breaks"});
  make_label(9, "Export Comments to File:", 4740, 60);
  make_list(cboComments, "cboComments", 4740, {"True", "False"});
  make_label(10, "Display Warnngs:", 5160, 60);
  make_list(cboWarning, "cboWarning", 5160, {"True", "False"});

  // Has to follow the last make_label call, because the labels are measured. Children without a
  // font of their own inherit the result.
  setFont(CaptionFont(font(), lblLabel));

  cmdBrowse = new QPushButton(QStringLiteral("..."), this);
  cmdBrowse->setObjectName(QStringLiteral("cmdBrowse"));
  place(cmdBrowse, kBrowseLeft, kBrowseTop, kBrowseSize, kBrowseSize);

  cmdConvert = new WrappingPushButton(QString::fromLatin1(kCaption), this);
  cmdConvert->setObjectName(QStringLiteral("cmdConvert"));
  // Starts from the fitted window font but sets its own size, so shrinking the labels does not
  // shrink this caption.
  QFont convert_font = font();
  convert_font.setFamilies({QStringLiteral("MS Sans Serif"), font().family()});
  convert_font.setPointSizeF(8.25);
  convert_font.setBold(true);
  cmdConvert->setFont(convert_font);
  place(cmdConvert, kConvertLeft, kConvertTop, kConvertWidth, kConvertHeight);

  // One dialog object serves each click on the browse button, so what was set or selected on it
  // carries over to the next.
  cdgBrowse = new QFileDialog(this);
  cdgBrowse->setObjectName(QStringLiteral("cdgBrowse"));
  cdgBrowse->setFileMode(QFileDialog::ExistingFile);
  cdgBrowse->setAcceptMode(QFileDialog::AcceptOpen);
  cdgBrowse->setWindowModality(Qt::WindowModal);
  // Mivo's own dialog, so that the filters read exactly as written: the
  // part before the last parentheses is what the user sees.
  cdgBrowse->setOption(QFileDialog::DontUseNativeDialog);
  cdgBrowse->setOption(QFileDialog::HideNameFilterDetails);
  cdgBrowse->setNameFilters({QStringLiteral("Acess Database (*.mdb, *.mde) (*.mdb *.mde)"),
                             QStringLiteral("All Files (*)")});

  // Enter presses the focused button, as Space does.
  cmdBrowse->setAutoDefault(true);
  cmdConvert->setAutoDefault(true);
  connect(cmdBrowse, &QPushButton::clicked, this, [this] { cmdBrowse_Click(); });
  connect(cmdConvert, &QPushButton::clicked, this, [this] { cmdConvert_Click(); });

  // Keyboard order, which differs from the layout: it starts at the Convert button and reaches the
  // name length last. A new input needs a place here as well as a row above.
  QWidget* tab_order[] = {cmdConvert,       txtDB_NAME,  txtDB_CONNECT, cmdBrowse, cboWS,
                          cboDestinationDB, txtPreKey,   txtSufKey,     txtPreIn,  txtSufIn,
                          cboLineBreak,     cboComments, cboWarning,    txtMemo,   txtNameLength};
  // Links neighbours pairwise, so the loop ends one short of the last entry.
  for (size_t i = 0; i + 1 < std::size(tab_order); ++i) {
    setTabOrder(tab_order[i], tab_order[i + 1]);
  }
  cmdConvert->setFocus();

  // Comes last because it sets the lists created above.
  Form_Load();
}

// Selects the first item of four lists. The destination list is left at -1, so the user has to
// pick one before a run can start.
void ConvertWindow::Form_Load() {
  cboLineBreak->setCurrentIndex(0);
  cboComments->setCurrentIndex(0);
  cboWarning->setCurrentIndex(0);
  cboWS->setCurrentIndex(0);
}

engine::ControlValues ConvertWindow::ReadControls() const {
  engine::ControlValues controls;
  controls.txtDB_NAME = txtDB_NAME->text().toStdU16String();
  controls.txtDB_CONNECT = txtDB_CONNECT->text().toStdU16String();
  // Lists whose position carries the meaning are read as an index, with -1 for no selection.
  controls.cboDestinationDB = cboDestinationDB->currentIndex();
  controls.txtNameLength = txtNameLength->text().toStdU16String();
  controls.cboWS = cboWS->currentIndex();
  controls.txtPreKey = txtPreKey->text().toStdU16String();
  controls.txtSufKey = txtSufKey->text().toStdU16String();
  controls.txtPreIn = txtPreIn->text().toStdU16String();
  controls.txtSufIn = txtSufIn->text().toStdU16String();
  controls.txtMemo = txtMemo->text().toStdU16String();
  controls.cboLineBreak = cboLineBreak->currentIndex();
  // These two are read as text, "True" or "False"; with nothing selected the text is empty, which
  // is what CheckInputs tests for.
  controls.cboComments = cboComments->currentText().toStdU16String();
  controls.cboWarning = cboWarning->currentText().toStdU16String();
  return controls;
}

void ConvertWindow::cmdBrowse_Click() {
  // The dialog is reused, so a filter chosen last time would otherwise still be active.
  cdgBrowse->selectNameFilter(cdgBrowse->nameFilters().first());
  // A cancelled dialog keeps the file name of the last pick, and that name
  // goes back into the box.
  if (std::optional<QString> picked = dialogs_->PickFile(*cdgBrowse)) {
    cdgBrowse_file_name_ = *picked;
    // Keeps the dialog's own selection in step with the remembered name for the next opening.
    cdgBrowse->selectFile(*picked);
  }
  // Empty until the first successful pick; cancelling before that leaves typed text alone.
  if (!cdgBrowse_file_name_.isEmpty()) txtDB_NAME->setText(cdgBrowse_file_name_);
}

void ConvertWindow::cmdConvert_Click() {
  // Checks and run share this one snapshot, so what was validated is exactly what gets converted.
  const engine::ControlValues controls = ReadControls();
  // Uses the locale of the run options, so the checks read numbers under the same locale settings
  // the run is given.
  if (std::optional<std::u16string_view> message = CheckInputs(controls, run_options_.locale)) {
    dialogs_->ShowMessage(this, QStringLiteral("Error"), ToQString(*message),
                          WindowDialogs::Icon::None);
    return;
  }
  setCursor(Qt::WaitCursor);
  const engine::RunOutcome outcome = RunWithProgress(this, *dialogs_, controls, run_options_);
  // Restored before the outcome is looked at, so the pointer is normal again on each path,
  // including failure and cancellation.
  unsetCursor();
  // A failed run has shown its one error report, a cancelled one nothing.
  if (outcome != engine::RunOutcome::Completed) return;
  dialogs_->ShowMessage(this, QStringLiteral("Files Created"),
                        QString::fromStdString(engine::CompletionMessage(
                            run_options_.add_script_path, run_options_.delete_script_path)),
                        WindowDialogs::Icon::None);
}

}  // namespace mivo::frontend
