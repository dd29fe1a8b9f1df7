// The editor's main window. One class, as the editor has always been: its handlers are defined
// in the folder of the feature that owns them (search/, functions/, settings_block/, ...), and
// every control's member name is also its objectName, so tests and the language tables find it.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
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
#include "editor/disk_tools/disk_launcher.h"
#include "editor/shell/link_label.h"
#include "editor/updater/updater_settings.h"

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

  // ---- Settings block ----

  // ---- Config.txt ----

  // ---- Disk tools ----
  void Button9Click();
  void ListBox1Click();
  void CheckBox1Click();
  void CheckBox3Click();
  void Button7Click();
  void Button10Click();
  // Replaces the drive list, format and disk check launcher (tests record the commands).
  void SetDiskLauncher(disk_tools::DiskLauncher* launcher) { disk_launcher_ = launcher; }

  QGroupBox* GroupBox23 = nullptr;
  QListWidget* ListBox1 = nullptr;
  QLineEdit* Edit16 = nullptr;
  QLabel* Label6 = nullptr;
  QPushButton* Button9 = nullptr;
  QGroupBox* GroupBox25 = nullptr;
  QCheckBox* CheckBox1 = nullptr;
  QCheckBox* CheckBox2 = nullptr;
  QCheckBox* CheckBox3 = nullptr;
  QCheckBox* CheckBox4 = nullptr;
  QPushButton* Button7 = nullptr;
  QGroupBox* GroupBox24 = nullptr;
  QComboBox* ComboBox2 = nullptr;
  QComboBox* ComboBox3 = nullptr;
  QCheckBox* CheckBox6 = nullptr;
  QCheckBox* CheckBox5 = nullptr;
  QCheckBox* CheckBox7 = nullptr;
  QPushButton* Button10 = nullptr;

 private:
  void BuildDiskTools();
  // The drive the typed Edit16 names, if the current list shows it; else says so and nullopt.
  std::optional<disk_tools::Drive> SelectedListedDrive();
  void ShowDiskMessage(const char* text);
  disk_tools::DiskLauncher* disk_launcher_ = nullptr;
  std::unique_ptr<disk_tools::DiskLauncher> own_disk_launcher_;
  std::vector<disk_tools::Drive> listed_drives_;

 public:

  // ---- Update check ----
  void Button33Click();
  void Button34Click();
  void RunUpdate();

  QPushButton* Button33 = nullptr;
  QPushButton* Button34 = nullptr;
  // Addresses, publisher key, transport limits and the executable that is swapped.
  updater::UpdaterSettings UpdateSettings;

 private:
  void BuildUpdateCheck();
  // The executable's full path: the setting, or the running program.
  std::string ExecutablePath() const;

 public:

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
