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
  void ConfigTxtReadButtonClick();
  void ConfigTxtSaveButtonClick();
  void ConfigTxtSaveTimeButtonClick();
  void ConfigTxtHelpButtonClick();
  void TimeUpdateButtonClick();
  void TabSheet5Show();
  void MerovLabelClick();
  void MerovLabelMouseEnter();
  void MerovLabelMouseLeave();

  QGroupBox* GroupBox13 = nullptr;
  QGroupBox* GroupBox14 = nullptr;
  QGroupBox* GroupBox15 = nullptr;
  QGroupBox* GroupBox16 = nullptr;
  QGroupBox* GroupBox17 = nullptr;
  QGroupBox* GroupBox18 = nullptr;
  QGroupBox* GroupBox19 = nullptr;
  QGroupBox* GroupBox20 = nullptr;
  QGroupBox* GroupBox21 = nullptr;
  QGroupBox* GroupBox22 = nullptr;
  // Spin fields (editor/config_txt/spin_edit.h) and selectors of the settings, in table order.
  class ConfigSpinEdit* rtcYearEdit = nullptr;
  class ConfigSpinEdit* rtcMonthEdit = nullptr;
  class ConfigSpinEdit* rtcDayEdit = nullptr;
  class ConfigSpinEdit* rtcHourEdit = nullptr;
  class ConfigSpinEdit* rtcMinuteEdit = nullptr;
  class ConfigSpinEdit* AEModeEdit = nullptr;
  class ConfigSpinEdit* ACRecDstm_RecEdit = nullptr;
  class ConfigSpinEdit* ACRecDstm_PauseEdit = nullptr;
  class ConfigSpinEdit* ACRecDstm_StartEdit = nullptr;
  class ConfigSpinEdit* ACRecDstm_SizeEdit = nullptr;
  class ConfigSpinEdit* ACRecDstm_ReMountEdit = nullptr;
  class ConfigSpinEdit* VCRecDstm_RecEdit = nullptr;
  class ConfigSpinEdit* VCRecDstm_PauseEdit = nullptr;
  class ConfigSpinEdit* VCRecDstm_StartEdit = nullptr;
  class ConfigSpinEdit* VCRecDstm_SizeEdit = nullptr;
  class ConfigSpinEdit* VCRecDstm_ReMountEdit = nullptr;
  class ConfigSpinEdit* A_RecDstm_PauseEdit = nullptr;
  class ConfigSpinEdit* A_RecDstm_StartEdit = nullptr;
  class ConfigSpinEdit* A_RecDstm_SizeEdit = nullptr;
  class ConfigSpinEdit* A_RecDstm_ReMountEdit = nullptr;
  class ConfigSpinEdit* V_RecDstm_PauseEdit = nullptr;
  class ConfigSpinEdit* V_RecDstm_StartEdit = nullptr;
  class ConfigSpinEdit* V_RecDstm_SizeEdit = nullptr;
  class ConfigSpinEdit* V_RecDstm_ReMountEdit = nullptr;
  class ConfigSpinEdit* MaxFilesOfDirEdit = nullptr;
  class ConfigSpinEdit* MaxDirOfCardEdit = nullptr;
  QComboBox* SleepTimeComboBox = nullptr;
  QComboBox* VideoSizeComboBox = nullptr;
  QComboBox* StampModeComboBox = nullptr;
  QComboBox* AEMeteringComboBox = nullptr;
  QComboBox* AWBModeComboBox = nullptr;
  QComboBox* FrameRateComboBox = nullptr;
  QComboBox* AudSampleRateComboBox = nullptr;
  QComboBox* VidRecAudFmtComboBox = nullptr;
  QComboBox* AudRecAudFmtComboBox = nullptr;
  QComboBox* AudioRecFreqComboBox = nullptr;
  QComboBox* VolumeComboBox = nullptr;
  QComboBox* ACRecDstm_DFileComboBox = nullptr;
  QComboBox* VCRecDstm_DFileComboBox = nullptr;
  QComboBox* A_RecDstm_DFileComboBox = nullptr;
  QComboBox* V_RecDstm_DFileComboBox = nullptr;
  QComboBox* CurrMode_BATComboBox = nullptr;
  QComboBox* CurrMode_CHGComboBox = nullptr;
  QComboBox* CurrMode_USBComboBox = nullptr;
  QComboBox* EnPrintMsgComboBox = nullptr;
  QComboBox* PrjDbgModeComboBox = nullptr;
  QComboBox* AEnRecBatInValidComboBox = nullptr;
  QComboBox* EnLedChgIndComboBox = nullptr;
  // The 48 setting controls in the order of the settings table.
  std::vector<QWidget*> config_txt_fields;
  QPushButton* TimeUpdateButton = nullptr;
  QCheckBox* TimeCheckBox = nullptr;
  QPushButton* ConfigTxtReadButton = nullptr;
  QPushButton* ConfigTxtSaveButton = nullptr;
  QPushButton* ConfigTxtSaveTimeButton = nullptr;
  QPushButton* ConfigTxtHelpButton = nullptr;
  LinkLabel* MerovLabel = nullptr;
  QLabel* ConfigTxtSiteLabel = nullptr;

 private:
  void BuildConfigTxtTab();

 public:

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
