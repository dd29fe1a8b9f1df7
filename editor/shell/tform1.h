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

#include "common/paths/file_locations.h"
#include "common/platform/services.h"
#include "editor/disk_tools/disk_launcher.h"
#include "editor/shell/link_label.h"
#include "editor/updater/update_progress.h"
#include "editor/updater/updater_settings.h"

// The editor's version text, shown in the caption and compared by the update check.
inline constexpr char kEditorVersion[] = "1.0.6.0 beta 11112011";

// A Config.txt and its Config.bat as the Config.txt tab addresses them (editor/config_txt).
struct ConfigTxtTarget;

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
  // The folder of the running program, without a trailing separator.
  static QString ProgramDir();
  // Tests run the program "from" a folder of their own; an empty text restores the real one.
  static void SetProgramDirForTesting(const QString& dir);
  static bool ProgramDirIsForTesting();
  // The folder of the editor's own files (Config, Language): the program's folder for a copy
  // that may write there, the user's folder when installed or read-only (set at start-up).
  static QString FilesDir();
  static void SetFilesLocation(const zelvo::locations::Choice& choice);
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
  // block use. Puts `hex` (byte pairs, blanks allowed) into Edit7 without blanks, runs the Hex
  // search (Button1) and the Dec conversion (Button6), and returns the data position: the
  // offset in Edit6 plus the signature's byte count. -1 when the signature is absent (or no
  // file is chosen); kLookupFailed when the file could not be read, after the error box.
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
  // The shared steps of the five groups (index = camera_functions::Group).
  enum class ReadOutcome {
    kValue,    // a setting was read and shown
    kNoValue,  // no file, no signature, or a value out of range: said in the message list
    kFailed,   // the image could not be read: the error box was shown
  };
  ReadOutcome ReadCameraFunction(int group);
  void WriteCameraFunction(int group);
  void ChooseCameraPreset(int group, int preset);
  void ClearCameraHighlight(int group);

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
  static QString SettingsFile();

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
  // Finds the block for both copies: its position in the firmware, or -1 when the click ends.
  // `between` runs after the lookup and before its result is tested.
  int64_t FindSettingsBlock(QPushButton* clicked, const std::function<void()>& between);
  void UdfLog(QPushButton* clicked, const QString& result);
  void UdfShowFile(const QString& path);
  // The scratch file (file 2) as a whole path: a bare name lies beside the firmware file.
  QString ScratchPath() const;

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
  // Reads `txt` into the fields; false when it was not read (missing: said unless `quiet`).
  bool ReadConfigTxt(const ConfigTxtTarget& target, bool quiet);
  bool SaveConfigTxt(const ConfigTxtTarget& target);
  // The file the tab works on: empty for Config/Config.txt of the editor's files folder.
  QString config_txt_file_;
  // The fields hold a file's values (read, or shown once with the file read in): until then
  // they hold the start values, and the first showing of the tab reads the file in, so that a
  // save never puts start values over settings the user never saw.
  bool config_txt_read_ = false;
  enum class ConfigTxtDone { kNothing, kRead, kWritten };
  ConfigTxtDone config_txt_done_ = ConfigTxtDone::kNothing;
  QString config_txt_done_path_;

 public:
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
  // The listed drive as the system shows it now (its mount state above all); nullopt after
  // "choose a drive" when it is gone.
  std::optional<disk_tools::Drive> DriveAsItIsNow(const disk_tools::Drive& listed);
  void ShowDiskMessage(const disk_tools::Text& text);
  // The drive list in the current language: the placeholder before the first refresh, else
  // the lines of the last enumeration.
  void ShowDriveList();
  bool drives_refreshed_ = false;
  bool drive_list_failed_ = false;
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
  // Replaces the progress dialog of the update check (tests record it and press Cancel).
  void SetUpdateProgress(updater::UpdateProgress* progress) { update_progress_ = progress; }

 private:
  void BuildUpdateCheck();
  updater::UpdateProgress* update_progress_ = nullptr;
  std::unique_ptr<updater::UpdateProgress> own_update_progress_;
  // The executable's full path: the setting, or the running program.
  std::string ExecutablePath() const;

 public:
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
  // One search of the search tab from `start`, reported in the message list and status bar.
  void SearchAndReport(uint32_t start);
  // Where the last reported search matched, for find next.
  struct LastMatch {
    QString file, text;
    int type = -1;
    int64_t offset = -1;
  } last_match_;

  EditorServices services_;
  std::map<QObject*, QString> hints_;
  // The hint last shown (Russian wording) and the text it was shown as.
  QString shown_hint_;
  QString shown_hint_text_;
  // Images (as canonical paths) whose backup this session has kept.
  std::set<std::string> backed_up_;
  // What the last copy out wrote: the scratch file, the image and block it came from, and its
  // offset in the scratch file (canonical paths).
  struct ScratchOrigin {
    std::string temp;
    std::string image;
    int64_t position = 0;
    int64_t temp_offset = 0;
  };
  std::optional<ScratchOrigin> scratch_origin_;
};
