// The editor's main window. One class, as the editor has always been: its handlers are defined
// in the folder of the feature that owns them (search/, functions/, settings_block/, ...), and
// every control's member name is also its objectName, so tests and the language tables find it.
// What a feature keeps for itself lives in one object of its folder that the window owns, so
// this header includes no feature's header.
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
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QVBoxLayout>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "editor/shell/editor_services.h"
#include "editor/shell/link_label.h"

// The editor's version text, shown in the caption and compared by the update check.
inline constexpr char kEditorVersion[] = "1.0.6.0 beta 11112011";

// What each feature keeps for itself, in its own folder; the window owns one of each.
class SearchTab;           // editor/search/search_tab.h
class CameraFunctionsTab;  // editor/functions/function_editors.h
class SettingsBlockTab;    // editor/settings_block/settings_tab.h
class ConfigTxtTab;        // editor/config_txt/config_txt_tab.h
class DiskToolsTab;        // editor/disk_tools/disk_tools_tab.h
class UpdateCheck;         // editor/updater/update_check.h
namespace disk_tools {
class DiskLauncher;
}
namespace updater {
class UpdateProgress;
struct UpdaterSettings;
}  // namespace updater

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
  // The caption before the version, in either language.
  static QString DesignCaption(bool english);
  // The window caption (design caption and version) and its copy on the About page, in the
  // current language.
  void ShowCaption();
  // A status-bar hint (registered with its Russian wording) in the current language.
  QString HintText(const QString& russian) const;
  // Appends one line to the message list Memo2.
  void AddMessage(const QString& line);
  // Registers the status-bar hint of a control of the first tab.
  void SetHint(QWidget* control, const QString& hint);
  // Shows a hint (its Russian wording) in the status bar in the current language.
  void ShowHint(const QString& russian);
  // After a language switch: a hint the status bar still shows is said in the new language.
  void ShowHintInLanguage();
  // Shows the standard error box of an unforeseen failure (file that does not open, ...).
  void ShowError(const QString& text);
  // The folder of the running program, without a trailing separator (services().folders).
  QString ProgramDir() const;
  // The folder of the editor's own files (Config, Language): the program's folder for a copy
  // that may write there, the user's folder when installed or read-only.
  QString FilesDir() const;
  // Where the files live and why, in the current language: the About page and --help.
  QString FilesDescription() const;
  // The release and its licence, on the About page.
  QString LicenseText() const;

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
  QLabel* FilesLabel = nullptr;  // where the editor's files live
  QLabel* LicenseLabel = nullptr;
  LinkLabel* SiteLabel = nullptr;
  LinkLabel* ForumLabel = nullptr;
  QPlainTextEdit* AboutDarRusMemo = nullptr;
  QPlainTextEdit* AboutDarEngMemo = nullptr;
  QPlainTextEdit* AboutDonatRusMemo = nullptr;
  QPlainTextEdit* AboutDonatEngMemo = nullptr;

  // ---- Search tab and change window ----
  void Button24Click();
  // Makes `path` the current firmware file as a confirmed open dialog does (also for a file
  // named on the command line or dropped on the window). A path that is not an existing
  // regular file gets an error box and changes nothing; false then.
  bool OpenFirmwareFile(const QString& path);
  void Button20Click();
  // Find next (F3): searches on from the byte after the last match of the same file, text
  // and search type; from the start when there was none.
  void FindNextButtonClick();
  void Button21Click();
  void Button1Click();
  void Button2Click();
  void Button3Click();
  void Button6Click();
  void BTNHexToDecClick();
  void BTNDecToHexClick();
  void Button4Click();
  // Progress of a file search: moves Gauge3, lets the window process pending events (so the
  // stop button is heard) and returns false once a stop was requested.
  bool SearchProgress(int64_t size, int64_t position);

  // The signature lookup every function editor, the firmware information and the settings
  // block use. Looks `hex` (byte pairs, blanks allowed) up in the current file through the
  // core's lookup and shows it as a hex search would: the text without blanks in Edit7, the
  // offset in Edit1 (hex) and Edit6 (decimal). Returns the data position: the offset plus the
  // signature's byte count; -1 when the signature is absent (or no file is chosen);
  // kLookupFailed when the file could not be read, after the error box.
  int64_t LookupSignature(const QString& hex);
  static constexpr int64_t kLookupFailed = -2;
  // The current firmware file (Edit8) as a file-system path; "" when no file is chosen.
  std::string CurrentFirmwarePath() const;

  // Set by the stop button, cleared by every search button before it searches.
  bool StopRequested = false;

  QGroupBox* GroupBox2 = nullptr;
  QLabel* Label1 = nullptr;
  QLineEdit* Edit8 = nullptr;
  QPushButton* Button24 = nullptr;
  QPushButton* Button20 = nullptr;
  QPushButton* FindNextButton = nullptr;
  QPushButton* Button21 = nullptr;
  QLabel* Label43 = nullptr;
  QComboBox* ComboBox1 = nullptr;
  QLabel* Label42 = nullptr;
  QLineEdit* Edit7 = nullptr;
  QLabel* Label36 = nullptr;
  QProgressBar* Gauge3 = nullptr;
  QPlainTextEdit* Memo2 = nullptr;
  QPushButton* Button4 = nullptr;
  QLabel* Label2 = nullptr;
  QPushButton* Button1 = nullptr;
  QLineEdit* Edit1 = nullptr;
  QPushButton* Button2 = nullptr;
  QLineEdit* Edit2 = nullptr;
  QPushButton* Button3 = nullptr;
  QLineEdit* Edit3 = nullptr;
  QPushButton* Button6 = nullptr;
  QLineEdit* Edit6 = nullptr;
  // Hidden and disabled; the function editors drive it to clear every pending-change highlight.
  QPushButton* FunButtonSelect = nullptr;
  QGroupBox* GroupBox1 = nullptr;
  QLabel* Label10 = nullptr;
  QLabel* Label11 = nullptr;
  // Change window: read row (file order) and write row.
  QLineEdit* Edit5 = nullptr;
  QLineEdit* Edit14 = nullptr;
  QLineEdit* Edit4 = nullptr;
  QLineEdit* Edit13 = nullptr;
  QLineEdit* Edit9 = nullptr;
  QLineEdit* Edit11 = nullptr;
  QLineEdit* Edit10 = nullptr;
  QLineEdit* Edit12 = nullptr;
  QGroupBox* GroupBox3 = nullptr;
  QLineEdit* EDTHex = nullptr;
  QLineEdit* EDTDec = nullptr;
  QPushButton* BTNHexToDec = nullptr;
  QPushButton* BTNDecToHex = nullptr;

  // ---- Camera function editors ----
  void ResolutionButtonReadClick();
  void FpsButtonReadClick();
  void RotationButtonReadClick();
  void ExpositionButtonReadClick();
  void BrightButtonReadClick();
  void ResolutionButtonWriteClick();
  void FpsButtonWriteClick();
  void RotationButtonWriteClick();
  void ExpositionButtonWriteClick();
  void BrightButtonWriteClick();
  void ResolutionButton320Click();
  void ResolutionButton640Click();
  void ResolutionButton720Click();
  void ResolutionButton1280Click();
  void FpsButton31Click();
  void FpsButton25Click();
  void FpsButton15Click();
  void RotationButton180Click();
  void RotationButtonZClick();
  void RotationButton180ZClick();
  void RotationButton0Click();
  void ExpositionButton0Click();
  void ExpositionButton1Click();
  void ExpositionButton2Click();
  void BrightTrackBarChange();
  // The brightness box confirmed (Enter or leaving it): a value of the bar's range is chosen
  // as the bar's would be; any other text is said and put back.
  void BrightEditDone();
  void BrightButtonHelpClick();
  void ResolutionButtonSelectClick();
  void FpsButtonSelectClick();
  void RotationButtonSelectClick();
  void ExpositionButtonSelectClick();
  void FunButtonSelectClick();
  void InfoFunButtonUpdateClick();

  QGroupBox* GroupBox5 = nullptr;
  QLabel* ResolutionLabel = nullptr;
  QPushButton* ResolutionButton320 = nullptr;
  QPushButton* ResolutionButton640 = nullptr;
  QPushButton* ResolutionButton720 = nullptr;
  QPushButton* ResolutionButton1280 = nullptr;
  QPushButton* ResolutionButtonSelect = nullptr;
  QPushButton* ResolutionButtonRead = nullptr;
  QPushButton* ResolutionButtonWrite = nullptr;
  QGroupBox* GroupBox4 = nullptr;
  QLabel* FpsLabel = nullptr;
  QPushButton* FpsButton31 = nullptr;
  QPushButton* FpsButton25 = nullptr;
  QPushButton* FpsButton15 = nullptr;
  QPushButton* FpsButtonSelect = nullptr;
  QPushButton* FpsButtonRead = nullptr;
  QPushButton* FpsButtonWrite = nullptr;
  QGroupBox* GroupBox7 = nullptr;
  QLabel* RotationLabel = nullptr;
  QPushButton* RotationButton180 = nullptr;
  QPushButton* RotationButtonZ = nullptr;
  QPushButton* RotationButton180Z = nullptr;
  QPushButton* RotationButton0 = nullptr;
  QPushButton* RotationButtonSelect = nullptr;
  QPushButton* RotationButtonRead = nullptr;
  QPushButton* RotationButtonWrite = nullptr;
  QGroupBox* GroupBox8 = nullptr;
  QLabel* ExpositionLabel = nullptr;
  QPushButton* ExpositionButton0 = nullptr;
  QPushButton* ExpositionButton1 = nullptr;
  QPushButton* ExpositionButton2 = nullptr;
  QPushButton* ExpositionButtonSelect = nullptr;
  QPushButton* ExpositionButtonRead = nullptr;
  QPushButton* ExpositionButtonWrite = nullptr;
  QGroupBox* GroupBox9 = nullptr;
  QLabel* BrightLabel = nullptr;
  QLabel* BrightLabelLight = nullptr;
  QLabel* BrightLabelDark = nullptr;
  QSlider* BrightTrackBar = nullptr;
  QLineEdit* BrightEdit = nullptr;
  QPushButton* BrightButtonHelp = nullptr;
  QPushButton* BrightButtonRead = nullptr;
  QPushButton* BrightButtonWrite = nullptr;
  QGroupBox* GroupBox10 = nullptr;
  QLabel* InfoFunLabelResolution = nullptr;
  QLineEdit* InfoFunResolution = nullptr;
  QLabel* InfoFunLabelFps = nullptr;
  QLineEdit* InfoFunEditFps = nullptr;
  QLabel* InfoFunLabelRotation = nullptr;
  QLineEdit* InfoFunEditRotation = nullptr;
  QLabel* InfoFunLabelExposition = nullptr;
  QLineEdit* InfoFunEditExposition = nullptr;
  QLabel* InfoFunLabelBright = nullptr;
  QLineEdit* InfoFunEditBright = nullptr;
  QPushButton* InfoFunButtonUpdate = nullptr;

  // Builds the five function groups and the information group on the first tab.
  void BuildCameraFunctions();
  // Whether the current file can be a firmware: kNone for a file without any signature of the
  // table (a text, an empty file), which is said once in the message list and the status bar,
  // its firmware information cut to CRC-32 and size, the function boxes emptied, the five
  // Writes turned off and both resolution presets offered (as for an image without the
  // resolution signature). Any other file turns the Writes on again; kUnknown when it could
  // not be read (the refresh that follows says why).
  enum class Firmware { kFound, kNone, kUnknown };
  Firmware ShowWhetherFirmware();

  // ---- Backup before the first change of an image ----
  // The backup path to keep before changing `image`, or "" when none is wanted: the check box
  // is off, or this image was backed up already in this session. A backup kept in an earlier
  // session stays: this one gets a free name beside it. nullopt (after the error box) when no
  // name is free, which stops the change.
  std::optional<std::string> BackupBeforeFirstChange(const std::string& image);
  // Remembers that `image` has its backup and names the backup in the message list.
  void NoteBackup(const std::string& image, const std::string& backup);
  QCheckBox* BackupCheckBox = nullptr;

  // ---- Firmware information ----
  void InfoFWButtonCRC32Click();
  void InfoFWButtonSizeClick();
  void InfoFWButtonSensorClick();
  void InfoFWButtonVersionClick();
  // False when the refresh stopped (no file, or after the error box of an unreadable image).
  bool InfoFWButtonUpdateClick();
  void InfoFWButtonCopyClick();

  QGroupBox* GroupBox6 = nullptr;
  QPushButton* InfoFWButtonCRC32 = nullptr;
  QLineEdit* InfoFWEditCRC32 = nullptr;
  QPushButton* InfoFWButtonSize = nullptr;
  QLineEdit* InfoFWEditSize = nullptr;
  QPushButton* InfoFWButtonSensor = nullptr;
  QLineEdit* InfoFWEditSensor = nullptr;
  QPushButton* InfoFWButtonVersion = nullptr;
  QLineEdit* InfoFWEditVersion = nullptr;
  QLabel* InfoFWLabelVer = nullptr;
  QLabel* InfoFWLabelDate = nullptr;
  QLabel* InfoFWLabelTime = nullptr;
  QLabel* InfoFWLabelVer2 = nullptr;
  QPushButton* InfoFWButtonUpdate = nullptr;
  QPushButton* InfoFWButtonCopy = nullptr;

  // ---- Language switching ----
  // Switches between the Russian and the English captions through the carried tables, and
  // remembers the choice for the next start.
  void LanguageButtonClick();
  // At start: switches to English when that was the last choice; with no choice remembered, the
  // desktop's language decides (Russian for a Russian desktop, English otherwise), and nothing is
  // remembered until the button is clicked.
  void RestoreLanguage();
  void RestoreLanguage(bool russian_desktop);
  // Called after every switch (the program loads Qt's own texts of the new language).
  std::function<void()> LanguageChanged;
  // False while a switch that nobody clicked (the desktop's language at start) runs.
  bool remember_language_ = true;
  // The file that remembers the editor's choices between runs.
  QString SettingsFile() const;

 private:
  void BuildLanguageSwitch();

 public:
  // ---- Settings block ----
  void UdfChecksum32ButtonClick();
  void CopyButtonClick();
  void Copy2ButtonClick();
  void CopyTempButtonClick();
  void CopyTemp2ButtonClick();
  void UdfClearButtonClick();
  void UdfHelpButtonClick();
  void ValueListEditor1Click(QTableWidget* grid);

  QGroupBox* GroupBox11 = nullptr;
  QLabel* UdfLabel = nullptr;
  QLabel* UdfLabel1 = nullptr;
  QLabel* UdfFile1Label = nullptr;
  QLabel* UdfOffsetLabel = nullptr;
  QLabel* UdfByteLabel = nullptr;
  QLabel* UdfFile2Label = nullptr;
  QLineEdit* UdfOffset1Edit = nullptr;
  QLineEdit* UdfByteEdit = nullptr;
  QLineEdit* UdfFile2Edit = nullptr;
  QLineEdit* UdfOffset2Edit = nullptr;
  QLineEdit* UdfChecksum32Edit = nullptr;
  QPushButton* UdfChecksum32Button = nullptr;
  QLineEdit* UdfCopyByteEdit = nullptr;
  QPushButton* CopyButton = nullptr;
  QPushButton* Copy2Button = nullptr;
  QCheckBox* UdfFileShowCheckBox = nullptr;
  QCheckBox* UdfDelTempCheckBox = nullptr;
  QGroupBox* UdfCellsGroupBox = nullptr;
  // UdfCopyByteEdit1 .. UdfCopyByteEdit53: the cell of block byte N - 1 is UdfCopyByteEdits[N - 1].
  std::array<QLineEdit*, 53> UdfCopyByteEdits{};
  QPushButton* CopyTempButton = nullptr;
  QPushButton* CopyTemp2Button = nullptr;
  QPlainTextEdit* UdfMemo = nullptr;
  QPushButton* UdfClearButton = nullptr;
  QPushButton* UdfHelpButton = nullptr;
  QTableWidget* ValueListEditor1 = nullptr;
  QTableWidget* ValueListEditor2 = nullptr;

  void BuildSettingsBlock();

  // File 1 of the settings tool: the open action (Button24) copies the current firmware path
  // here. Created with the search tab; the settings tool builds its tab around it.
  QLineEdit* UdfFile1Edit = nullptr;

  // ---- Config.txt ----
  void ConfigTxtReadButtonClick();
  void ConfigTxtSaveButtonClick();
  void ConfigTxtSaveTimeButtonClick();
  void ConfigTxtHelpButtonClick();
  // A Config.txt of any folder (the camera's card, for one): picked, read, and from then on the
  // file the tab reads and writes; and a save of the fields into a picked folder.
  void ConfigTxtOpenButtonClick();
  void ConfigTxtSaveToButtonClick();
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
  QPushButton* ConfigTxtOpenButton = nullptr;
  QPushButton* ConfigTxtSaveToButton = nullptr;
  // Which Config.txt the tab works on, and what it last did with it.
  QLabel* ConfigTxtFileLabel = nullptr;

 private:
  void BuildConfigTxtTab();
  // The captions the tab makes itself (not taken from the language tables), in the current
  // language.
  void ShowConfigTxtTexts();
  std::unique_ptr<ConfigTxtTab> config_txt_;

 public:
  // ---- Disk tools ----
  void Button9Click();
  void ListBox1Click();
  void CheckBox1Click();
  void CheckBox3Click();
  void Button7Click();
  void Button10Click();
  // Replaces the drive list, format and disk check launcher (tests record the commands).
  void SetDiskLauncher(disk_tools::DiskLauncher* launcher);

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
  // The drive list in the current language: the placeholder before the first refresh, else
  // the lines of the last enumeration.
  void ShowDriveList();
  std::unique_ptr<DiskToolsTab> disk_tools_;

 public:
  // ---- Update check ----
  void Button33Click();
  void Button34Click();
  void RunUpdate();

  QPushButton* Button33 = nullptr;
  QPushButton* Button34 = nullptr;
  // Addresses, publisher key, transport limits and the executable that is swapped.
  updater::UpdaterSettings& UpdateSettings();
  // Replaces the progress dialog of the update check (tests record it and press Cancel).
  void SetUpdateProgress(updater::UpdateProgress* progress);

 private:
  void BuildUpdateCheck();
  std::unique_ptr<UpdateCheck> update_check_;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  // A firmware image dropped anywhere on the window (the file box included) is opened.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // Columns of the first tab into which each feature adds its groups.
  QVBoxLayout* tab1_left_ = nullptr;
  QVBoxLayout* tab1_middle_ = nullptr;
  QVBoxLayout* tab1_right_ = nullptr;
  QVBoxLayout* tab1_buttons_ = nullptr;

  void BuildWindow();
  void MakeTabsScroll();
  QWidget* tab1_background_ = nullptr;
  void BuildHelpTab();
  void BuildAboutTab();
  // Each feature builds its own controls in a function defined in its folder, called from
  // BuildWindow in tab order.
  void BuildSearchTab();
  void BuildFirmwareInfo();
  std::unique_ptr<SearchTab> search_;
  std::unique_ptr<CameraFunctionsTab> camera_functions_;
  std::unique_ptr<SettingsBlockTab> settings_block_;

  EditorServices services_;
  // The running program's folders when the services name none.
  ProgramFolders own_folders_;
  std::map<QObject*, QString> hints_;
  // The hint last shown (Russian wording) and the text it was shown as.
  QString shown_hint_;
  QString shown_hint_text_;
  // Images (as canonical paths) whose backup this session has kept, whichever feature changed
  // them (the camera functions, the settings block).
  std::set<std::string> backed_up_;
};
