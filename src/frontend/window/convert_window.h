#pragma once

#include <QWidget>
#include <array>
#include <memory>

#include "engine/run.h"
#include "frontend/window/window_dialogs.h"

class QComboBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QPushButton;

namespace mivo::frontend {

// Converts a length in twips (1/1440 inch) to pixels at `dots_per_inch`.
int TwipsToPixels(int twips, double dots_per_inch);

// The settings window: thirteen labelled inputs, the browse and the convert
// button. It keeps no copy of the settings; a run reads the controls.
class ConvertWindow : public QWidget {
 public:
  // `dialogs` answers the message boxes and the file dialog; null for the
  // real ones. `run_options` are the script paths, the locale and the source
  // opener of every run.
  explicit ConvertWindow(std::shared_ptr<WindowDialogs> dialogs = nullptr,
                         engine::RunOptions run_options = DefaultRunOptions());

  static engine::RunOptions DefaultRunOptions();

  // What a run reads from the window.
  engine::ControlValues ReadControls() const;

  void cmdBrowse_Click();
  void cmdConvert_Click();

  // The controls, named as everywhere else in mivo.
  QLineEdit* txtDB_NAME;
  QLineEdit* txtDB_CONNECT;
  QComboBox* cboDestinationDB;
  QLineEdit* txtNameLength;
  QComboBox* cboWS;
  QLineEdit* txtPreKey;
  QLineEdit* txtSufKey;
  QLineEdit* txtPreIn;
  QLineEdit* txtSufIn;
  QLineEdit* txtMemo;
  QComboBox* cboLineBreak;
  QComboBox* cboComments;
  QComboBox* cboWarning;
  QPushButton* cmdBrowse;
  QPushButton* cmdConvert;
  std::array<QLabel*, 13> lblLabel;
  QFileDialog* cdgBrowse;

 private:
  void Form_Load();

  std::shared_ptr<WindowDialogs> dialogs_;
  engine::RunOptions run_options_;
  QString cdgBrowse_file_name_;  // the last file picked, kept across browses
};

}  // namespace mivo::frontend
