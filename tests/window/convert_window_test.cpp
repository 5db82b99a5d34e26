/*
 * Drives the conversion window through its real widgets and checks layout, defaults, input checks,
 * browsing, complete and failed runs, warnings and cancelling. The fixture makes a window whose
 * scripts go into a temp directory and whose source is either a real file or an in-memory database
 * built by a factory. Message boxes and the file picker are replaced by a fake that records what
 * was shown and gives out queued answers. A test therefore queues its answers and sets its hooks
 * first, clicks, and then reads the recorded messages and the script files.
 */
#include "frontend/window/convert_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyleOptionButton>
#include <QTextLayout>
#include <deque>
#include <functional>
#include <vector>

#include "engine/run.h"
#include "frontend/window/run_progress.h"
#include "source/memory_database.h"
#include "support/test_support.h"

// fontconfig keeps its caches until the process ends; they are not mivo's.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

// Readable QStrings in failure messages.
void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace mivo::frontend {
namespace {

using source::MemoryCell;

QApplication& App() {
  // QApplication keeps references to argc and argv, so both are static and outlive this call. The
  // array ends with a null pointer, as the one given to main does.
  static int argc = 1;
  static char name[] = "window_tests";
  static char* argv[] = {name, nullptr};
  // Also when started outside ctest: no display needed.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Created once on the first call and held by a plain pointer, so no QApplication destructor runs
  // while other statics are torn down at exit.
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

struct Message {
  QString title;
  QString text;
  WindowDialogs::Icon icon;
};

// Answers every box and the file dialog without a user.
class FakeDialogs : public WindowDialogs {
 public:
  void ShowMessage(QWidget*, const QString& title, const QString& text, Icon icon) override {
    // Recorded before the hook runs, so on_message can look at messages.back() to see which box is
    // open. Returning from this method stands for the user closing the box.
    messages.push_back({title, text, icon});
    if (on_message) on_message();
  }
  std::optional<QString> PickFile(QFileDialog& dialog) override {
    dialogs_seen.push_back(&dialog);
    // Each call uses up one queued answer, with nullopt for a cancelled dialog. The queue must not
    // be empty here, so a test fills it before each click on the browse button.
    std::optional<QString> answer = answers.front();
    answers.pop_front();
    return answer;
  }

  std::vector<Message> messages;
  std::function<void()> on_message;  // runs while a box would be open
  std::deque<std::optional<QString>> answers;
  std::vector<QFileDialog*> dialogs_seen;
};

// A memory database that lets a test act when the run reads a table's records.
class HookedDatabase : public source::MemoryDatabase {
 public:
  std::unique_ptr<source::Recordset> OpenRecordset(const std::u16string& table_name) override {
    // Runs before the records are opened and on the caller's thread, so whatever the hook does,
    // such as cancelling, takes effect before a row of this table is read.
    if (on_open_records) on_open_records(table_name);
    return MemoryDatabase::OpenRecordset(table_name);
  }
  std::function<void(const std::u16string&)> on_open_records;
};

// The two columns are in the order in which MakeWindow fills its row: CustName gets "Ann" and City
// gets "Oslo".
source::TableDef TextTable(std::u16string name) {
  source::TableDef table;
  table.name = std::move(name);
  source::FieldDef customer;
  customer.name = u"CustName";
  customer.type = source::dbText;
  customer.size = 40;
  source::FieldDef city;
  city.name = u"City";
  city.type = source::dbText;
  city.size = 30;
  table.fields = {customer, city};
  return table;
}

// GoogleTest builds a new fixture object for each test, so changed fields do not carry over to the
// next one. Tests that loop over several runs share one object and have to clear the recorded
// messages themselves.
class ConvertWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Qt needs the application object before the first widget is created, so this comes before a
    // test can make a window.
    App();
    dir_ = testing::TempDir();
    add_path_ = (dir_ / "add.sql").string();
    delete_path_ = (dir_ / "del.sql").string();
    table_names_ = {u"Customer"};
  }

  // A window whose runs read a memory database with one table per name and
  // write into the temp dir.
  // A window whose runs open real files and write into the temp dir.
  std::unique_ptr<ConvertWindow> MakeFileWindow() {
    engine::RunOptions options;
    options.add_script_path = add_path_;
    options.delete_script_path = delete_path_;
    options.locale = locale_;
    return std::make_unique<ConvertWindow>(dialogs_, options);
  }

  std::unique_ptr<ConvertWindow> MakeWindow() {
    engine::RunOptions options;
    options.add_script_path = add_path_;
    options.delete_script_path = delete_path_;
    options.locale = locale_;
    // The factory captures the fixture, not copies of its fields: table names, failure text and
    // record hook are read when a run opens its source and may be set after the window is made.
    // The paths and the locale are copied into the options above and must be set before. The
    // fixture has to outlive the window, which holds as tests keep the window in a local variable.
    options.open_source = [this](const engine::RunSettings&) -> std::unique_ptr<source::Database> {
      // Counted before the possible throw, so a failed opening counts as well.
      ++sources_opened_;
      if (!open_failure_.empty()) throw source::SourceError(open_failure_);
      auto database = std::make_unique<HookedDatabase>();
      for (const std::u16string& name : table_names_) {
        source::MemoryTable& table = database->AddTable(TextTable(name));
        table.rows.push_back({MemoryCell::Text(u"Ann"), MemoryCell::Text(u"Oslo")});
      }
      // The database gets its own copy of the hook, but variables that the hook captured by
      // reference are still those of the test and must be alive during the run.
      database->on_open_records = on_open_records_;
      return database;
    };
    return std::make_unique<ConvertWindow>(dialogs_, options);
  }

  // Shared with the window, so the test can queue answers and read messages while the window uses
  // the same object.
  std::shared_ptr<FakeDialogs> dialogs_ = std::make_shared<FakeDialogs>();
  std::filesystem::path dir_;
  std::string add_path_;
  std::string delete_path_;
  engine::LocaleFormat locale_;
  std::vector<std::u16string> table_names_;
  // Empty lets the opening succeed; other text is thrown as a SourceError.
  std::string open_failure_;
  std::function<void(const std::u16string&)> on_open_records_;
  // Lets InputChecks show that a refused input does not get as far as opening the source.
  int sources_opened_ = 0;
};

// Comparing the whole list of titles catches a missing, extra or misplaced box in one assertion
// and prints all titles on failure.
std::vector<QString> Titles(const std::vector<Message>& messages) {
  std::vector<QString> titles;
  for (const Message& message : messages) titles.push_back(message.title);
  return titles;
}

TEST(TwipsToPixels, FollowsTheLogicalDpi) {
  struct Case {
    int twips;
    double dpi;
    int pixels;
  };
  const Case kCases[] = {
      {6015, 96, 401},  {6810, 96, 454},  {15, 96, 1},      {2175, 96, 145},
      {6015, 120, 501}, {6015, 144, 602}, {6810, 192, 908}, {0, 96, 0},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(TwipsToPixels(c.twips, c.dpi), c.pixels) << c.twips << " twips at " << c.dpi;
  }
}

TEST_F(ConvertWindowTest, WindowAt96Dpi) {
  // The pixel numbers below hold at 96 dpi, where one pixel is 15 twips, so the test stops here on
  // another screen setting.
  ASSERT_EQ(QGuiApplication::primaryScreen()->logicalDotsPerInchX(), 96.0);
  auto window = MakeWindow();
  EXPECT_EQ(window->objectName(), "frmConvert");
  EXPECT_EQ(window->windowTitle(), "Generate Database Conversion SQL");
  // 6015 / 15 = 401 and 6810 / 15 = 454.
  EXPECT_EQ(window->size(), QSize(401, 454));
  // Equal minimum and maximum sizes keep the user from resizing the window.
  EXPECT_EQ(window->minimumSize(), window->maximumSize());
  const Qt::WindowFlags flags = window->windowFlags();
  EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);

  // Every input at x = 2220 twips (148 px), 3315 × 315 (221 × 21 px); the
  // rows 420 twips (28 px) apart from 120 (8 px).
  const char* const kInputs[] = {"txtDB_NAME", "txtDB_CONNECT", "cboDestinationDB", "txtNameLength",
                                 "cboWS",      "txtPreKey",     "txtSufKey",        "txtPreIn",
                                 "txtSufIn",   "txtMemo",       "cboLineBreak",     "cboComments",
                                 "cboWarning"};
  int top = 8;
  for (const char* name : kInputs) {
    QWidget* input = window->findChild<QWidget*>(name);
    ASSERT_NE(input, nullptr) << name;
    EXPECT_EQ(input->geometry(), QRect(148, top, 221, 21)) << name;
    // From 8 in steps of 28, the thirteenth input, cboWarning, is at 8 + 12 * 28 = 344 and ends at
    // 365, above the convert button at 376.
    top += 28;
  }
  // On the row of the path box, which ends at 148 + 221 = 369, so there is a gap of 3 px.
  EXPECT_EQ(window->cmdBrowse->geometry(), QRect(372, 8, 21, 21));
  // Centred: 124 px are left of the button and 401 - 124 - 153 = 124 px right of it.
  EXPECT_EQ(window->cmdConvert->geometry(), QRect(124, 376, 153, 65));
  EXPECT_EQ(window->cmdBrowse->objectName(), "cmdBrowse");
  EXPECT_EQ(window->cmdBrowse->text(), "...");
  EXPECT_EQ(window->cdgBrowse->objectName(), "cdgBrowse");
  EXPECT_FALSE(window->cdgBrowse->isVisible());
}

TEST_F(ConvertWindowTest, LabelsRightAlignedWithExactCaptions) {
  struct Case {
    // The place in lblLabel, which is not the row: label 12 is on row 3 and label 11 on row 9.
    int index;
    const char* caption;
    int row;
    int left_twips;
  };
  // Traced for label 12: left is 60 / 15 = 4, top is 8 + 28 * 3 = 92 and width is 145 - 4 = 141,
  // so that it ends at 145, 3 px before the inputs at 148.
  const Case kCases[] = {
      {0, "Database Path & Name:", 0, 300},      {1, "Database Connection String:", 1, 60},
      {2, "Destination Database:", 2, 60},       {12, "Max Object Name Lengfth:", 3, 60},
      {3, "White Space Conversion:", 4, 60},     {4, "Prefix on Keywords:", 5, 300},
      {5, "Suffix on Keywords:", 6, 300},        {6, "Prefix on Index (mSQL v2):", 7, 60},
      {7, "Suffix on Index (mSQL v2):", 8, 180}, {11, "Memo Field Size (mSQL v1):", 9, 60},
      {8, "Line Break Character:", 10, 60},      {9, "Export Comments to File:", 11, 60},
      {10, "Display Warnngs:", 12, 60},
  };
  auto window = MakeWindow();
  for (const Case& c : kCases) {
    QLabel* label = window->lblLabel[static_cast<size_t>(c.index)];
    ASSERT_NE(label, nullptr) << c.caption;
    EXPECT_EQ(label->objectName(), QStringLiteral("lblLabel_%1").arg(c.index));
    EXPECT_EQ(label->text(), c.caption);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);  // no access key, "&" shown as is
    EXPECT_EQ(label->buddy(), nullptr);
    EXPECT_TRUE(label->alignment() & Qt::AlignRight) << c.caption;
    EXPECT_FALSE(label->autoFillBackground());
    // Ends at 2175 twips (145 px), 255 twips (17 px) high.
    EXPECT_EQ(label->geometry(),
              QRect(c.left_twips / 15, 8 + 28 * c.row, 145 - c.left_twips / 15, 17))
        << c.caption;
    // Measured with the label's own font, because a caption wider than its label would be cut off.
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width()) << c.caption;
  }
}

TEST_F(ConvertWindowTest, ConvertButtonCaptionWrapsWhole) {
  auto window = MakeWindow();
  QPushButton* button = window->cmdConvert;
  EXPECT_EQ(button->text(), "Generate Database Conversion SQL");
  EXPECT_TRUE(button->font().bold());
  EXPECT_DOUBLE_EQ(button->font().pointSizeF(), 8.25);
  // The bold font belongs to the button alone and must not spread to the inputs.
  EXPECT_FALSE(window->txtDB_NAME->font().bold());
  // The caption's lines fit the button's contents, no word is cut.
  QStyleOptionButton option;
  // Copies the button's rectangle, state and font metrics into the option, from which the style
  // works out the area left for the caption inside the frame.
  option.initFrom(button);
  const QRect area =
      button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
  QTextLayout layout(button->text(), button->font());
  QTextOption wrap;
  // Breaks between words only. A word too long for the line would stick out rather than be split,
  // and the width check in the loop would catch that.
  wrap.setWrapMode(QTextOption::WordWrap);
  layout.setTextOption(wrap);
  layout.beginLayout();
  int lines = 0;
  qreal height = 0;
  // createLine gives an invalid line once the text is used up, which ends the loop. Lines may be
  // created only between beginLayout and endLayout.
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    // The text is fitted into the line by this call, so it has to come before the width and height
    // are read.
    line.setLineWidth(area.width());
    EXPECT_LE(line.naturalTextWidth(), area.width());
    height += line.height();
    ++lines;
  }
  layout.endLayout();
  EXPECT_EQ(lines, 2);
  EXPECT_LE(height, area.height());
}

TEST_F(ConvertWindowTest, DefaultsAfterLoad) {
  auto window = MakeWindow();
  EXPECT_EQ(window->txtDB_NAME->text(), "");
  EXPECT_EQ(window->txtDB_CONNECT->text(), "");
  EXPECT_EQ(window->txtNameLength->text(), "64");
  EXPECT_EQ(window->txtPreKey->text(), "_");
  EXPECT_EQ(window->txtSufKey->text(), "");
  EXPECT_EQ(window->txtPreIn->text(), "");
  EXPECT_EQ(window->txtSufIn->text(), "");
  EXPECT_EQ(window->txtMemo->text(), "2024");

  struct Case {
    QComboBox* list;
    QStringList items;
    // -1 means that no item is selected, which is how the destination list starts; the input
    // checks then ask for a choice.
    int selected;
  };
  const Case kCases[] = {
      {window->cboDestinationDB,
       {"PostgreSQL", "mSQL v1", "mSQL v2", "MySQL", "PostgreSQL 10 and later",
        "MySQL 8 / MariaDB 10.5 and later"},
       -1},
      {window->cboWS, {"Eliminate Spaces", "Replaces Spaces with _"}, 0},
      {window->cboLineBreak, {"\\n", "<br>", "Keep line breaks"}, 0},
      {window->cboComments, {"True", "False"}, 0},
      {window->cboWarning, {"True", "False"}, 0},
  };
  for (const Case& c : kCases) {
    QStringList items;
    // The order of the items matters as well as their texts, since other tests choose by index,
    // for example 0 for PostgreSQL, 1 for mSQL v1 and 3 for MySQL.
    for (int i = 0; i < c.list->count(); ++i) items << c.list->itemText(i);
    EXPECT_EQ(items, c.items) << c.list->objectName().toStdString();
    EXPECT_EQ(c.list->currentIndex(), c.selected) << c.list->objectName().toStdString();
    EXPECT_FALSE(c.list->isEditable());
  }
  EXPECT_EQ(window->cboDestinationDB->currentText(), "");

  // What a fresh window hands a run is the engine's own default record.
  const engine::ControlValues read = window->ReadControls();
  // Default-constructed, so a default changed in the engine but not in the window, or the other
  // way round, fails here.
  const engine::ControlValues defaults;
  EXPECT_EQ(read.cboDestinationDB, defaults.cboDestinationDB);
  EXPECT_EQ(read.txtNameLength, defaults.txtNameLength);
  EXPECT_EQ(read.txtPreKey, defaults.txtPreKey);
  EXPECT_EQ(read.txtMemo, defaults.txtMemo);
  EXPECT_EQ(read.cboWS, defaults.cboWS);
  EXPECT_EQ(read.cboLineBreak, defaults.cboLineBreak);
  EXPECT_EQ(read.cboComments, defaults.cboComments);
  EXPECT_EQ(read.cboWarning, defaults.cboWarning);
}

TEST_F(ConvertWindowTest, FocusAndTabOrder) {
  auto window = MakeWindow();
  window->show();
  EXPECT_EQ(window->focusWidget(), window->cmdConvert);
  const QStringList kOrder = {"cmdConvert", "txtDB_NAME",       "txtDB_CONNECT", "cmdBrowse",
                              "cboWS",      "cboDestinationDB", "txtPreKey",     "txtSufKey",
                              "txtPreIn",   "txtSufIn",         "cboLineBreak",  "cboComments",
                              "cboWarning", "txtMemo",          "txtNameLength"};
  QStringList order;
  QWidget* widget = window->cmdConvert;
  // The focus chain is a ring, so the walk goes on until it is back at the convert button. The
  // condition comes last because the start is also the end, and a check up front would stop at
  // once.
  do {
    // The chain also holds widgets that Tab passes over. This keeps those that take focus by Tab,
    // are not hidden within the window, and do not belong to another top-level window such as a
    // dialog.
    if ((widget->focusPolicy() & Qt::TabFocus) && widget->isVisibleTo(window.get()) &&
        widget->window() == window.get()) {
      order << widget->objectName();
    }
    widget = widget->nextInFocusChain();
  } while (widget != window->cmdConvert);
  EXPECT_EQ(order, kOrder);
}

TEST_F(ConvertWindowTest, EnterOnTheFocusedConvertButtonStartsTheChecks) {
  auto window = MakeWindow();
  // Only the key press is sent, so the click has to come from the press itself and not from a
  // release.
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  // sendEvent delivers at once and returns after the event was handled, so the message can be
  // checked on the next line.
  QApplication::sendEvent(window->cmdConvert, &enter);
  ASSERT_EQ(dialogs_->messages.size(), 1u);
  EXPECT_EQ(dialogs_->messages[0].text,
            "You must enter either a database name or a connection string.");
}

TEST_F(ConvertWindowTest, ProgressBoxShowsTheLatestTableAndCount) {
  auto window = MakeWindow();
  RunProgressDialog progress(window.get());
  EXPECT_TRUE(progress.isModal());
  progress.PostProgress(u"Customer", 0);
  progress.PostProgress(u"Orders", 1000);
  progress.PostProgress(u"Orders", 2500);
  // Delivers what is queued without running an event loop. After three reports the labels must
  // show the last one, Orders with 2500, and nothing left over from Customer.
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(progress.findChild<QLabel*>("lblTable")->text(), "Converting table: Orders");
  EXPECT_EQ(progress.findChild<QLabel*>("lblRecords")->text(), "Records written: 2500");
  EXPECT_FALSE(progress.cancel_requested());
  progress.findChild<QPushButton*>("cmdCancel")->click();
  // The click is kept as a request that can be read afterwards; the box does not end a run by
  // itself.
  EXPECT_TRUE(progress.cancel_requested());
}

// The input checks as the window shows them: the first failing check's
// message in a box titled "Error", and no run.
TEST_F(ConvertWindowTest, InputChecks) {
  using Setup = std::function<void(ConvertWindow&)>;
  struct Case {
    const char* what;
    Setup setup;
    const char* title;
    // Null when the text is not compared, as for messages that come out of the run and not from an
    // input check.
    const char* text;
  };
  // Fills in a path and a destination so that the first checks pass, then applies the case's own
  // change. That change comes last and may override them, as the mSQL v2 case does by setting
  // index 2.
  auto with_path = [](Setup more) {
    // Captured by value because the returned function is called long after with_path has returned.
    return [more](ConvertWindow& w) {
      w.txtDB_NAME->setText("x.mdb");
      w.cboDestinationDB->setCurrentIndex(0);
      more(w);
    };
  };
  // Chooses mSQL v1, for which the window checks the memo size. The limit is inclusive and
  // fractions count: 65536 runs, 65536.5 is refused. The pointer is kept, not the text, so callers
  // pass string literals.
  auto msql1 = [](const char* memo) {
    return [memo](ConvertWindow& w) {
      w.txtDB_NAME->setText("x.mdb");
      w.cboDestinationDB->setCurrentIndex(1);
      w.txtMemo->setText(memo);
    };
  };
  const Case kCases[] = {
      {"fresh window", [](ConvertWindow&) {}, "Error",
       "You must enter either a database name or a connection string."},
      {"fresh window with a path", [](ConvertWindow& w) { w.txtDB_NAME->setText("x.mdb"); },
       "Error", "You did not select a destination database."},
      {"no white space choice", with_path([](ConvertWindow& w) { w.cboWS->setCurrentIndex(-1); }),
       "Error", "You did not select a white space replacement character."},
      {"no line break", with_path([](ConvertWindow& w) { w.cboLineBreak->setCurrentIndex(-1); }),
       "Error", "You did not select a line break character."},
      {"no keyword prefix or suffix", with_path([](ConvertWindow& w) {
         w.txtPreKey->clear();
         w.txtNameLength->clear();  // check 10 fails too, but later
       }),
       "Error", "You must enter either a keyword prefix or suffix."},
      {"mSQL v2 without index prefix or suffix",
       with_path([](ConvertWindow& w) { w.cboDestinationDB->setCurrentIndex(2); }), "Error",
       "You must enter either a index prefix or suffix."},
      {"mSQL v1 empty memo", msql1(""), "Error", "You must enter the memo field size."},
      {"mSQL v1 memo of letters", msql1("abc"), "Error",
       "You did not enter a number in the memo field size."},
      {"mSQL v1 memo 65536.5", msql1("65536.5"), "Error",
       "The number entered in the memo field size is greater than 65536."},
      {"empty name length", with_path([](ConvertWindow& w) { w.txtNameLength->clear(); }), "Error",
       "You must enter the name length."},
      {"name length of letters",
       with_path([](ConvertWindow& w) { w.txtNameLength->setText("ab"); }), "Error",
       "You did not enter a number in the name length."},
      {"no comments choice",
       with_path([](ConvertWindow& w) { w.cboComments->setCurrentIndex(-1); }), "Error",
       "You did not select a comments choice."},
      {"no warnings choice", with_path([](ConvertWindow& w) { w.cboWarning->setCurrentIndex(-1); }),
       "Error", "You did not select a display warnings choice."},
      // These pass the window and run.
      {"connection string alone",
       [](ConvertWindow& w) {
         // A connection string without a path is enough for the first check.
         w.txtDB_CONNECT->setText("MS Access;DATABASE=x.mdb");
         w.cboDestinationDB->setCurrentIndex(3);
       },
       "Files Created", nullptr},
      {"mSQL v1 memo 65536", msql1("65536"), "Files Created", nullptr},
      {"MySQL with an empty memo box: the run's conversion error", with_path([](ConvertWindow& w) {
         w.cboDestinationDB->setCurrentIndex(3);
         w.txtMemo->clear();
       }),
       "mivo", nullptr},
      {"name length 0", with_path([](ConvertWindow& w) { w.txtNameLength->setText("0"); }),
       "Files Created", nullptr},
      {"name length 40000: the run's overflow",
       with_path([](ConvertWindow& w) { w.txtNameLength->setText("40000"); }), "mivo", nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // The fake and the counter are shared by all cases and are reset here, while each case gets a
    // new window, so no setting leaks from one case into the next.
    dialogs_->messages.clear();
    sources_opened_ = 0;
    auto window = MakeWindow();
    c.setup(*window);
    window->cmdConvert->click();
    // Exactly one box: the first failed check ends the click, and a run that passes the checks
    // shows either its error or its completion. The assertion also guards the access to
    // messages[0] below.
    ASSERT_EQ(dialogs_->messages.size(), 1u);
    const Message& shown = dialogs_->messages[0];
    EXPECT_EQ(shown.title, c.title);
    if (c.text != nullptr) {
      EXPECT_EQ(shown.text, c.text);
    }
    EXPECT_EQ(shown.icon, WindowDialogs::Icon::None);
    // A refused input must not even try to open the source.
    if (shown.title == "Error") {
      EXPECT_EQ(sources_opened_, 0);
    }
  }
}

// The steps build on each other and must stay in this order: a cancel leaves the typed path alone
// as long as nothing was picked, but after a pick it puts the picked path back over whatever was
// typed since.
TEST_F(ConvertWindowTest, BrowseKeepsTheLastPick) {
  auto window = MakeWindow();
  window->txtDB_NAME->setText("typed.mdb");
  window->txtDB_CONNECT->setText("MS Access;PWD=x");

  dialogs_->answers = {std::nullopt};  // cancel before any pick: nothing changes
  window->cmdBrowse->click();
  EXPECT_EQ(window->txtDB_NAME->text(), "typed.mdb");

  dialogs_->answers = {QString("/data/first.mdb")};
  window->cmdBrowse->click();
  EXPECT_EQ(window->txtDB_NAME->text(), "/data/first.mdb");

  window->txtDB_NAME->setText("typed since.mdb");
  dialogs_->answers = {std::nullopt};  // cancel after a pick: the pick comes back
  window->cmdBrowse->click();
  EXPECT_EQ(window->txtDB_NAME->text(), "/data/first.mdb");
  // Browsing changes the path box alone; the connection string stays as typed.
  EXPECT_EQ(window->txtDB_CONNECT->text(), "MS Access;PWD=x");

  ASSERT_EQ(dialogs_->dialogs_seen.size(), 3u);
  QFileDialog& dialog = *dialogs_->dialogs_seen[0];
  // The window shows its own cdgBrowse and does not make a new dialog for the click.
  EXPECT_EQ(&dialog, window->cdgBrowse);
  EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptOpen);
  EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFile);
  EXPECT_NE(dialog.windowModality(), Qt::NonModal);
  EXPECT_EQ(dialog.selectedNameFilter(), "Acess Database (*.mdb, *.mde)");
  // What the user reads in the dialog's filter list.
  QComboBox* filters = dialog.findChild<QComboBox*>("fileTypeCombo");
  // The combo box with this name is part of Qt's own file dialog. A native dialog has no such
  // widget, so the lookup depends on the Qt one being used.
  ASSERT_NE(filters, nullptr);
  QStringList shown;
  for (int i = 0; i < filters->count(); ++i) shown << filters->itemText(i);
  EXPECT_EQ(shown, QStringList({"Acess Database (*.mdb, *.mde)", "All Files"}));
  EXPECT_EQ(filters->currentIndex(), 0);
}

TEST_F(ConvertWindowTest, CompleteRunShowsTheCompletionMessage) {
  auto window = MakeWindow();
  window->txtDB_NAME->setText("x.mdb");
  window->cboDestinationDB->setCurrentIndex(0);
  window->cmdConvert->click();
  ASSERT_EQ(dialogs_->messages.size(), 1u);
  EXPECT_EQ(dialogs_->messages[0].title, "Files Created");
  EXPECT_EQ(dialogs_->messages[0].text,
            QString::fromStdString(engine::CompletionMessage(add_path_, delete_path_)));
  EXPECT_EQ(dialogs_->messages[0].icon, WindowDialogs::Icon::None);
  // The scripts end their lines with CR LF, which ReadFile keeps because it reads in binary mode.
  EXPECT_NE(testing::ReadFile(delete_path_).find("DROP TABLE Customer;\r\n"), std::string::npos);
  EXPECT_NE(testing::ReadFile(add_path_).find("CREATE TABLE Customer\r\n"), std::string::npos);
  EXPECT_EQ(window->cursor().shape(), Qt::ArrowCursor);
  // A progress box left open after the run would still be the active modal widget.
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

  // The completion message names the platform's fixed paths by default.
  EXPECT_EQ(
      engine::CompletionMessage(engine::kDefaultAddScriptPath, engine::kDefaultDeleteScriptPath),
      "SQL files generated to /tmp/mivo_add.txt and /tmp/mivo_del.txt");
}

// The file picked with the browse button, converted by the real reader.
TEST_F(ConvertWindowTest, CompleteRunOnAPickedFile) {
  auto window = MakeFileWindow();
  // Queued before the click, since the fake takes its answer while the click is being handled.
  dialogs_->answers = {QString::fromStdString(testing::Fixture("generated/customer.mdb"))};
  window->cmdBrowse->click();
  window->cboDestinationDB->setCurrentIndex(0);
  window->cmdConvert->click();
  ASSERT_EQ(Titles(dialogs_->messages), (std::vector<QString>{"Files Created"}));
  // The whole add script for a table without rows. Names are padded so that the types line up:
  // "CustName" with 58 spaces and "City" with 62 both take 66 characters.
  const std::string expected_add =
      "-- Exported from MS Access to PostgreSQL\r\n"
      "-- Generated by mivo " MIVO_VERSION
      "\r\n"
      "\r\n"
      "CREATE TABLE Customer\r\n"
      "     (\r\n"
      "     CustName" +
      std::string(58, ' ') +
      "varchar(40),\r\n"
      "     City" +
      std::string(62, ' ') +
      "varchar(30)\r\n"
      "     );\r\n"
      "\r\n"
      "-- This table has no data\r\n";
  // Comparing through FirstDifference makes a failure show the first differing line with its line
  // ends, not two whole scripts.
  EXPECT_EQ(testing::FirstDifference(expected_add, testing::ReadFile(add_path_)), "");
  EXPECT_NE(testing::ReadFile(delete_path_).find("\r\nDROP TABLE Customer;\r\n"),
            std::string::npos);
}

TEST_F(ConvertWindowTest, FailedRunShowsOneErrorReportAndNoCompletion) {
  const std::string missing = (dir_ / "missing.mdb").string();
  // Put there beforehand so that the last checks can tell whether a run that cannot open its
  // source leaves an existing script alone.
  testing::WriteFile(add_path_, "earlier add script");
  auto window = MakeFileWindow();
  window->txtDB_NAME->setText(QString::fromStdString(missing));
  window->cboDestinationDB->setCurrentIndex(0);
  window->cmdConvert->click();
  ASSERT_EQ(dialogs_->messages.size(), 1u);
  EXPECT_EQ(dialogs_->messages[0].title, "mivo");
  // The wording comes from the reader, so only the file name is looked for.
  EXPECT_TRUE(dialogs_->messages[0].text.contains("missing.mdb"))
      << dialogs_->messages[0].text.toStdString();
  EXPECT_EQ(dialogs_->messages[0].icon, WindowDialogs::Icon::None);
  EXPECT_EQ(testing::ReadFile(add_path_), "earlier add script");
  EXPECT_EQ(window->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(ConvertWindowTest, ErrorReportShowsTheSourceDescription) {
  // Thrown by the factory in place of a real read error. The box must show exactly this text, with
  // nothing added around it.
  open_failure_ = "'/data/x.mdb' is truncated (page 12 of 40)";
  auto window = MakeWindow();
  window->txtDB_NAME->setText("/data/x.mdb");
  window->cboDestinationDB->setCurrentIndex(0);
  window->cmdConvert->click();
  ASSERT_EQ(Titles(dialogs_->messages), (std::vector<QString>{"mivo"}));
  EXPECT_EQ(dialogs_->messages[0].text, QString::fromStdString(open_failure_));
}

// A table name the script charset cannot hold gives one warning.
TEST_F(ConvertWindowTest, WarningsShownOnlyWhenDisplayWarningsIsTrue) {
  // Set before MakeWindow, which copies the locale into the run options.
  locale_.charset = "ISO-8859-1";
  // U+8868 is a CJK character, which ISO-8859-1 has no code for.
  table_names_ = {u"Kunde\u8868"};
  // Indexes in cboWarning: 0 is "True" and 1 is "False".
  for (int warnings_choice : {0, 1}) {
    SCOPED_TRACE(warnings_choice == 0 ? "True" : "False");
    dialogs_->messages.clear();
    auto window = MakeWindow();
    window->txtDB_NAME->setText("x.mdb");
    window->cboDestinationDB->setCurrentIndex(0);
    window->cboWarning->setCurrentIndex(warnings_choice);
    // Shows that the hook got through its checks; without it a hook that was not called would pass
    // unnoticed.
    bool checked_during_run = false;
    dialogs_->on_message = [&] {
      // The hook is called for the completion box too, and the checks below are meant for the
      // warning alone.
      if (dialogs_->messages.back().title != "Warning") return;
      // While the box is up the run waits; the window shows the wait cursor
      // and the modal progress box takes the input.
      EXPECT_EQ(window->cursor().shape(), Qt::WaitCursor);
      QWidget* modal = QApplication::activeModalWidget();
      // A failed ASSERT leaves only this lambda, so the flag stays false and the check after the
      // run fails as well.
      ASSERT_NE(modal, nullptr);
      EXPECT_EQ(modal->objectName(), "frmProgress");
      checked_during_run = true;
    };
    window->cmdConvert->click();
    // The hook refers to the window and the flag of this round, which are gone when the round
    // ends, so it is removed before that.
    dialogs_->on_message = nullptr;
    if (warnings_choice == 0) {
      ASSERT_EQ(Titles(dialogs_->messages), (std::vector<QString>{"Warning", "Files Created"}));
      EXPECT_EQ(dialogs_->messages[0].icon, WindowDialogs::Icon::Exclamation);
      EXPECT_TRUE(dialogs_->messages[0].text.contains("ISO-8859-1"));
      EXPECT_TRUE(checked_during_run);
    } else {
      EXPECT_EQ(Titles(dialogs_->messages), (std::vector<QString>{"Files Created"}));
    }
    // Shown or not, the warning is written into the add script.
    EXPECT_NE(testing::ReadFile(add_path_).find("-- Warning: "), std::string::npos);
  }
}

// Cancel in the progress box, or closing the box, ends the run quietly; the
// scripts hold what was written up to then.
TEST_F(ConvertWindowTest, CancelEndsTheRunWithoutMessages) {
  table_names_ = {u"First", u"Second"};
  for (bool press_cancel : {true, false}) {
    SCOPED_TRACE(press_cancel ? "Cancel button" : "box closed");
    dialogs_->messages.clear();
    // Declared before the hook, which captures it by reference, and filled further down. The hook
    // reads it when the run calls it, and by then the window exists.
    std::unique_ptr<ConvertWindow> window;
    QString progress_shown;
    bool box_open_after_cancel = false;
    on_open_records_ = [&](const std::u16string& table) {
      // Cancelling once, at the first table, is enough. The run must not share the window's
      // thread: a blocking queued call from that same thread would wait for itself for ever.
      if (table != u"First") return;
      // On the run's thread: cancel on the window's thread and wait.
      QMetaObject::invokeMethod(
          window.get(),
          [&] {
            // Widgets may be touched only on the window's thread, so this part is queued there
            // while the run's thread waits. The cancel request is thus in place before the run
            // goes on to read the first table's records.
            auto* progress = window->findChild<QDialog*>("frmProgress");
            // Leaves only the inner lambda; progress_shown then stays empty and the comparison
            // after the click fails too.
            ASSERT_NE(progress, nullptr);
            progress_shown = progress->findChild<QLabel*>("lblTable")->text();
            if (press_cancel) {
              progress->findChild<QPushButton*>("cmdCancel")->click();
            } else {
              progress->reject();  // Escape or the close button
            }
            // The box stays until the run has ended.
            box_open_after_cancel = progress->isVisible();
          },
          Qt::BlockingQueuedConnection);
    };
    window = MakeWindow();
    window->txtDB_NAME->setText("x.mdb");
    window->cboDestinationDB->setCurrentIndex(0);
    window->cmdConvert->click();
    // Cancelling is neither an error nor a completion, so no box of either kind appears.
    EXPECT_TRUE(dialogs_->messages.empty());
    EXPECT_EQ(progress_shown, "Converting table: First");
    EXPECT_TRUE(box_open_after_cancel);
    const std::string deleted = testing::ReadFile(delete_path_);
    // The first table's DROP line was written before the cancel and stays in the file; the second
    // table was not reached.
    EXPECT_NE(deleted.find("DROP TABLE First;"), std::string::npos);
    EXPECT_EQ(deleted.find("DROP TABLE Second;"), std::string::npos);
    EXPECT_EQ(window->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  }
}

}  // namespace
}  // namespace mivo::frontend
