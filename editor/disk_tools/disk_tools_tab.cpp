// The tab "Дополнительно": drive list, disk check and format. The handlers read the controls,
// let the core build the command, and hand it to the launcher.
#include "editor/disk_tools/disk_tools_tab.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "editor/disk_tools/command_window.h"
#include "editor/disk_tools/disk_commands.h"
#include "editor/shell/tform1.h"
#include "editor/shell/widget_names.h"

using widgets::Named;
using widgets::U;

namespace {

#ifdef _WIN32
// Chosen at compile time. With drive letters the handlers fill only windows_parameters and the
// list shows letters; otherwise they fill only the plan and the list shows device paths.
constexpr bool kWindowsLetters = true;
#else
constexpr bool kWindowsLetters = false;
#endif

}  // namespace

// The tab starts with its own command-window launcher. launcher_ points at it until SetLauncher
// swaps in another, which the tab then uses without owning it, while own_launcher_ stays alive.
DiskToolsTab::DiskToolsTab(TForm1& form)
    : form_(form),
      own_launcher_(std::make_unique<disk_tools::CommandWindowLauncher>(&form)),
      launcher_(own_launcher_.get()) {}

DiskToolsTab::~DiskToolsTab() = default;

// The pointer is stored as is, so the given launcher must outlive every later refresh or click on
// this tab.
void TForm1::SetDiskLauncher(disk_tools::DiskLauncher* launcher) {
  disk_tools_->SetLauncher(launcher);
}

// Builds the three group boxes in one column and inserts it as the first row of TabSheet6's
// layout, which must already be a vertical layout holding Button8.
void TForm1::BuildDiskTools() {
  auto* column = new QWidget;
  column->setMinimumWidth(217);  // wider when its captions need it (large fonts)
  auto* column_layout = new QVBoxLayout(column);
  column_layout->setContentsMargins(0, 0, 0, 0);

  GroupBox23 = Named(new QGroupBox(U("Выбор диска")), "GroupBox23");
  auto* choice = new QVBoxLayout(GroupBox23);
  ListBox1 = Named(new QListWidget, "ListBox1");
  // Russian placeholder at build time; ShowDriveList replaces it in the current language.
  ListBox1->addItem(U(disk_tools::kListPlaceholder.In(false)));
  ListBox1->setFixedHeight(105);
  choice->addWidget(ListBox1);
  auto* chosen = new QHBoxLayout;
  Edit16 = Named(new QLineEdit, "Edit16");
  QFont bold = Edit16->font();
  bold.setBold(true);
  Edit16->setFont(bold);
  Edit16->setMinimumWidth(33);
  Label6 = Named(new QLabel(U("<== Выбраный диск")), "Label6");
  chosen->addWidget(Edit16, 1);
  chosen->addWidget(Label6);
  choice->addLayout(chosen);
  Button9 = Named(new QPushButton(U("Обновить Диски")), "Button9");
  choice->addWidget(Button9);
  column_layout->addWidget(GroupBox23);

  GroupBox25 = Named(new QGroupBox(U("Проверка диска и вывод отчета")), "GroupBox25");
  auto* check = new QVBoxLayout(GroupBox25);
  CheckBox1 = Named(new QCheckBox(U("Исправление ошибок на диске")), "CheckBox1");
  CheckBox2 = Named(new QCheckBox(U("Инициирует отключение тома")), "CheckBox2");
  CheckBox3 = Named(new QCheckBox(U("Поиск поврежденных секторов")), "CheckBox3");
  CheckBox4 = Named(new QCheckBox(U("Запуск от Администратора")), "CheckBox4");
  Button7 = Named(new QPushButton(U("Запустить Скандиск")), "Button7");
  for (QWidget* w : {static_cast<QWidget*>(CheckBox1), static_cast<QWidget*>(CheckBox2),
                     static_cast<QWidget*>(CheckBox3), static_cast<QWidget*>(CheckBox4),
                     static_cast<QWidget*>(Button7)}) {
    check->addWidget(w);
  }
  column_layout->addWidget(GroupBox25);

  GroupBox24 = Named(new QGroupBox(U("Очистка диска (форматирование)")), "GroupBox24");
  auto* format = new QVBoxLayout(GroupBox24);
  ComboBox2 = Named(new QComboBox, "ComboBox2");
  // Item 0 of each box is a caption, not a value: Button10Click passes a file system or cluster
  // size only when the index is above 0.
  ComboBox2->addItems({U("тип файловой системы"), "FAT", "FAT32", "NTFS", "UDF"});
  ComboBox3 = Named(new QComboBox, "ComboBox3");
  ComboBox3->addItems({U("размер кластера"), "512", "1024", "2048", "4096", "8192", "16K", "32K",
                       "64K", "128K", "256K", "512K", "1M", "2M", "4M", "8M", "16M", "32M"});
  CheckBox6 = Named(new QCheckBox(U("Инициирует отключение тома")), "CheckBox6");
  CheckBox5 = Named(new QCheckBox(U("Быстрое форматирование")), "CheckBox5");
  CheckBox7 = Named(new QCheckBox(U("Запуск от Администратора")), "CheckBox7");
  Button10 = Named(new QPushButton(U("Форматировать диск")), "Button10");
  for (QWidget* w : {static_cast<QWidget*>(ComboBox2), static_cast<QWidget*>(ComboBox3),
                     static_cast<QWidget*>(CheckBox6), static_cast<QWidget*>(CheckBox5),
                     static_cast<QWidget*>(CheckBox7), static_cast<QWidget*>(Button10)}) {
    format->addWidget(w);
  }
  column_layout->addWidget(GroupBox24);

  auto* row = new QHBoxLayout;
  row->addWidget(column, 0, Qt::AlignTop);
  row->addStretch(1);
  auto* tab = qobject_cast<QVBoxLayout*>(TabSheet6->layout());
  tab->insertLayout(0, row);
  tab->setAlignment(Button8, Qt::AlignRight);

  // The check boxes are wired to clicked, which Qt does not emit for setChecked, so the fix and
  // scan handlers can change each other without calling back into themselves.
  connect(Button9, &QPushButton::clicked, this, [this] { Button9Click(); });
  connect(ListBox1, &QListWidget::itemClicked, this, [this] { ListBox1Click(); });
  connect(CheckBox1, &QCheckBox::clicked, this, [this] { CheckBox1Click(); });
  connect(CheckBox3, &QCheckBox::clicked, this, [this] { CheckBox3Click(); });
  connect(Button7, &QPushButton::clicked, this, [this] { Button7Click(); });
  connect(Button10, &QPushButton::clicked, this, [this] { Button10Click(); });
}

void TForm1::Button9Click() { disk_tools_->Refresh(); }

// A failed enumeration also empties listed_drives_, so after it no typed name matches, and both
// checks and formats are refused until a later refresh succeeds.
void DiskToolsTab::Refresh() {
  const auto drives = launcher_->ListDrives();
  refreshed_ = true;
  list_failed_ = !drives;
  listed_drives_ = drives.value_or(std::vector<disk_tools::Drive>{});
  ShowDriveList();
}

void TForm1::ShowDriveList() { disk_tools_->ShowDriveList(); }

// Rebuilt from the stored state rather than by enumerating again, so a language switch redraws the
// same drives in the other language.
void DiskToolsTab::ShowDriveList() {
  const bool english = !form_.IsRussianMode();
  QListWidget* list = form_.ListBox1;
  list->clear();
  if (!refreshed_) {
    list->addItem(U(disk_tools::kListPlaceholder.In(english)));
    return;
  }
  // Passed as nullopt after a failure so that DriveListLines can print its failure line instead of
  // an empty list.
  std::optional<std::vector<disk_tools::Drive>> drives;
  if (!list_failed_) drives = listed_drives_;
  for (const std::string& line : disk_tools::DriveListLines(drives, english, kWindowsLetters)) {
    list->addItem(QString::fromStdString(line));
  }
}

// A row that names no drive, such as the header, yields an empty name; that clears Edit16 and
// makes the next check or format ask for a drive.
void TForm1::ListBox1Click() {
  QListWidgetItem* item = ListBox1->currentItem();
  Edit16->setText(
      item ? QString::fromStdString(disk_tools::DriveFromLine(item->text().toStdString()))
           : QString());
}

// Only the scan box is written back: AfterFixClicked decides it from both ticks, and unticking fix
// unticks scan.
void TForm1::CheckBox1Click() {
  const auto s = disk_tools::AfterFixClicked({CheckBox1->isChecked(), CheckBox3->isChecked()});
  CheckBox3->setChecked(s.scan);
}

// Mirror of CheckBox1Click: only fix is written back, so ticking scan ticks fix as well.
void TForm1::CheckBox3Click() {
  const auto s = disk_tools::AfterScanClicked({CheckBox1->isChecked(), CheckBox3->isChecked()});
  CheckBox1->setChecked(s.fix);
}

void DiskToolsTab::ShowMessage(const disk_tools::Text& text) {
  form_.services().dialogs->MessageBox("Zelvo-BIN", text.In(!form_.IsRussianMode()),
                                       platform::Icon::kNone, platform::Buttons::kOk);
}

// The typed text is matched against the drives of the last refresh, not the live system, so text
// that is not exactly a listed name never reaches a command builder.
std::optional<disk_tools::Drive> DiskToolsTab::SelectedListedDrive() {
  auto drive = disk_tools::FindListedDrive(form_.Edit16->text().toStdString(), listed_drives_,
                                           kWindowsLetters);
  if (!drive) ShowMessage(disk_tools::kChooseDrive);
  return drive;
}

std::optional<disk_tools::Drive> DiskToolsTab::DriveAsItIsNow(const disk_tools::Drive& listed) {
  // The list may be minutes old: a card mounted (or swapped) since then must be seen as it is
  // when the command runs.
  const auto now = launcher_->ListDrives();
  // A failed enumeration counts the same as a vanished drive. The fresh entry is returned, so the
  // builders see the drive's current mount point and file system.
  if (now) {
    for (const disk_tools::Drive& drive : *now) {
      if (drive.name == listed.name) return drive;
    }
  }
  ShowMessage(disk_tools::kChooseDrive);
  return std::nullopt;
}

// Two gates in order: the name must be on the shown list, and that drive must still exist now;
// either failure has already shown "choose a drive".
void TForm1::Button7Click() {
  const auto listed = disk_tools_->SelectedListedDrive();
  if (!listed) return;
  const auto drive = disk_tools_->DriveAsItIsNow(*listed);
  if (!drive) return;
  disk_tools::CheckOptions options;
  options.fix = CheckBox1->isChecked();
  options.dismount = CheckBox2->isChecked();
  options.bad_sectors = CheckBox3->isChecked();
  disk_tools::DiskCommand command;
  command.elevated = CheckBox4->isChecked();
  // Only one field is filled; the other keeps its default, which the tests check.
  if (kWindowsLetters) {
    command.windows_parameters =
        disk_tools::CheckParameters(drive->name, options, command.elevated);
  } else {
    command.plan = disk_tools::LinuxCheckPlan(*drive, options, command.elevated, !IsRussianMode());
  }
  disk_tools_->launcher().Run(command);
}

// The listed-drive check comes before the question, so a wrong name is refused without asking; the
// live state is read only after a yes.
void TForm1::Button10Click() {
  const auto drive = disk_tools_->SelectedListedDrive();
  if (!drive) return;
  disk_tools::FormatOptions options;
  if (ComboBox2->currentIndex() > 0) options.file_system = ComboBox2->currentText().toStdString();
  if (ComboBox3->currentIndex() > 0) options.cluster = ComboBox3->currentText().toStdString();
  options.quick = CheckBox5->isChecked();
  options.dismount = CheckBox6->isChecked();
  const bool english = !IsRussianMode();
  // Any answer other than yes, not only no, counts as cancelled.
  if (services().dialogs->MessageBox(
          disk_tools::kFormatQuestionCaption.In(english), disk_tools::kFormatQuestion.In(english),
          platform::Icon::kQuestion, platform::Buttons::kYesNo) != platform::Answer::kYes) {
    disk_tools_->ShowMessage(disk_tools::kCancelled);
    return;
  }
  // Looked at after the question: the answer may have taken a while.
  const auto now = disk_tools_->DriveAsItIsNow(*drive);
  if (!now) return;
  disk_tools::DiskCommand command;
  command.elevated = CheckBox7->isChecked();
  if (kWindowsLetters) {
    command.windows_parameters = disk_tools::FormatParameters(now->name, options, command.elevated);
  } else {
    command.plan = disk_tools::LinuxFormatPlan(*now, options, command.elevated, !IsRussianMode());
  }
  disk_tools_->launcher().Run(command);
}
