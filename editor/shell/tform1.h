// The editor's main window. One class, as the editor has always been: its handlers are defined
// in the folder of the feature that owns them (search/, functions/, settings_block/, ...), and
// every control's member name is also its objectName, so tests and the language tables find it.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QVBoxLayout>
#include <functional>
#include <map>

#include "common/platform/services.h"
#include "editor/shell/link_label.h"

// The editor's version text, shown in the caption and compared by the update check.
inline constexpr char kEditorVersion[] = "1.0.6.0 beta 11112011";

struct EditorServices {
  platform::Dialogs* dialogs = nullptr;
  platform::Shell* shell = nullptr;
  platform::Clipboard* clipboard = nullptr;
  platform::Clock* clock = nullptr;
};

// A file picker's settings (the VCL open dialog's state that handlers rely on).
struct OpenDialogState {
  std::string initial_dir;
  std::string file_name;
  std::vector<std::pair<std::string, std::string>> filters;
};

class TForm1 : public QMainWindow {
 public:
  explicit TForm1(EditorServices services, QWidget* parent = nullptr);
  ~TForm1() override;

  // ---- Window, start-up and navigation ----
  void FormCreate();
  void Button12Click();
  void HelpExitButtonClick();
  void SiteLabelClick();
  void ForumLabelClick();
  void Button5Click();

  // Russian mode while the caption of LanguageButton reads exactly "English".
  bool IsRussianMode() const;
  // The text of the current language mode.
  QString Tr(const QString& ru, const QString& en) const;
  // Appends one line to the message list Memo2.
  void AddMessage(const QString& line);
  // Registers the status-bar hint of a control of the first tab.
  void SetHint(QWidget* control, const QString& hint);
  // Shows the standard error box of an unforeseen failure (file that does not open, ...).
  void ShowError(const QString& text);
  // The folder of the running program, without a trailing separator.
  static QString ProgramDir();
  // Tests run the program "from" a folder of their own; an empty text restores the real one.
  static void SetProgramDirForTesting(const QString& dir);

  const EditorServices& services() const { return services_; }

  QStatusBar* StatusBar1 = nullptr;
  QTabWidget* PageControl1 = nullptr;
  QWidget* TabSheet1 = nullptr;
  QWidget* TabSheet2 = nullptr;
  QWidget* TabSheet3 = nullptr;
  QWidget* TabSheet4 = nullptr;
  QWidget* TabSheet5 = nullptr;
  QWidget* TabSheet6 = nullptr;
  OpenDialogState OpenDialog1;
  OpenDialogState OpenDialog2;

  QPushButton* Button12 = nullptr;
  QPushButton* Button5 = nullptr;
  QPushButton* LanguageButton = nullptr;
  QLabel* Label24 = nullptr;
  QPushButton* HelpExitButton = nullptr;
  QPushButton* AboutExitButton = nullptr;
  QPushButton* UdfExitButton = nullptr;
  QPushButton* ConfigTxtExitButton = nullptr;
  QPushButton* Button8 = nullptr;

  QTextEdit* HelpRusRichEdit = nullptr;
  QTextEdit* HelpEngRichEdit = nullptr;
  QLabel* Image1 = nullptr;
  QLabel* Image2 = nullptr;
  QLabel* AboutLabel = nullptr;
  QLabel* AboutInfoLabel = nullptr;
  LinkLabel* SiteLabel = nullptr;
  LinkLabel* ForumLabel = nullptr;
  QPlainTextEdit* AboutDarRusMemo = nullptr;
  QPlainTextEdit* AboutDarEngMemo = nullptr;
  QPlainTextEdit* AboutDonatRusMemo = nullptr;
  QPlainTextEdit* AboutDonatEngMemo = nullptr;

  // ---- Search tab and change window ----

  // ---- Camera function editors ----

  // ---- Firmware information ----

  // ---- Language switching ----
  // Switches between the Russian and the English captions through the carried tables.
  void LanguageButtonClick();

 private:
  void BuildLanguageSwitch();

 public:
  // ---- Settings block ----

  // ---- Config.txt ----

  // ---- Disk tools ----

  // ---- Update check ----

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Columns of the first tab into which each feature adds its groups.
  QVBoxLayout* tab1_left_ = nullptr;
  QVBoxLayout* tab1_middle_ = nullptr;
  QVBoxLayout* tab1_right_ = nullptr;
  QVBoxLayout* tab1_buttons_ = nullptr;

  void BuildWindow();
  void BuildHelpTab();
  void BuildAboutTab();
  // Each feature builds its own controls in a function defined in its folder, called from
  // BuildWindow in tab order.

  EditorServices services_;
  std::map<QObject*, QString> hints_;
};
