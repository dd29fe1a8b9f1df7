/*
 * Drives the disk tab through its real controls, with a recording launcher in place of the system.
 * The fixture scripts what ListDrives returns and keeps every DiskCommand that Run receives, so
 * tests inspect the built cmd.exe parameters or Linux plans instead of running them. Clicks go
 * through the named widgets. Message boxes go through the fixture's dialogs, which replay queued
 * answers and record each box shown. Expected commands differ per platform and are split by
 * _WIN32. On Linux two tests also run CommandOutputWindow for real with programs such as echo and
 * false.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QTest>
#include <functional>

#include "editor/disk_tools/command_window.h"
#include "testing/editor_fixture.h"
#include "testing/temp_dir.h"
#include "testing/visible_texts.h"

namespace {

using disk_tools::CommandPlan;
using disk_tools::DiskCommand;
using disk_tools::Drive;
using Argv = std::vector<std::string>;

// The system volume, in use, and a card, as each system lists them.
#ifdef _WIN32
// Windows lists drive letters; the checks and formats run as cmd.exe command lines.
const Drive kSystem{"C", disk_tools::kTypeFixed, "", ""};
const Drive kCard{"E", disk_tools::kTypeRemovable, "", ""};
#else
// The Linux system partition is mounted at / with ext4, and the card is unmounted vfat; the
// mount-state and fsck.fat expectations below rest on these two entries.
const Drive kSystem{"/dev/sda2", disk_tools::kTypeFixed, "ext4", "/"};
const Drive kCard{"/dev/sdb1", disk_tools::kTypeRemovable, "vfat", ""};
#endif

// Short helper that turns a std::string into a QString for comparisons with widget texts.
QString Q(const std::string& text) { return QString::fromStdString(text); }

// Shows a scripted drive list and records every command instead of running it.
class RecordingDiskLauncher : public disk_tools::DiskLauncher {
 public:
  // Returns the scripted value on every call, so changing drives between a refresh and a click
  // makes DriveAsItIsNow see a different system from the one the list shows; nullopt stands for a
  // failed enumeration.
  std::optional<std::vector<Drive>> ListDrives() override { return drives; }
  void Run(const DiskCommand& command) override { runs.push_back(command); }

  std::optional<std::vector<Drive>> drives;
  std::vector<DiskCommand> runs;
};

class DiskToolsTab : public testing_support::EditorFixture {
 protected:
  // The recording launcher is installed before any test clicks, so no real command window is ever
  // started.
  DiskToolsTab() {
    launcher_.drives = std::vector<Drive>{kSystem, kCard};
    form().SetDiskLauncher(&launcher_);
  }
  void Refresh() { Click("Button9"); }
  // setCurrentRow does not emit itemClicked, so the handler is called directly, as a mouse click
  // would call it.
  void SelectRow(int row) {
    form().ListBox1->setCurrentRow(row);
    form().ListBox1Click();
  }
  std::vector<std::string> BoxTexts() {
    std::vector<std::string> texts;
    for (const auto& b : dialogs().boxes()) texts.push_back(b.text);
    return texts;
  }

  RecordingDiskLauncher launcher_;
};

// Every listed button must exist under TabSheet6 with its caption, and every check box starts
// unticked.
TEST_F(DiskToolsTab, ControlsCaptionsAndStartState) {
  struct Caption {
    const char* name;
    const char* text;
  } captions[] = {{"Button9", "Обновить Диски"},
                  {"Button7", "Запустить Скандиск"},
                  {"Button10", "Форматировать диск"},
                  {"Button8", "Выйти"},
                  {"CheckBox1", "Исправление ошибок на диске"},
                  {"CheckBox2", "Инициирует отключение тома"},
                  {"CheckBox3", "Поиск поврежденных секторов"},
                  {"CheckBox4", "Запуск от Администратора"},
                  {"CheckBox5", "Быстрое форматирование"},
                  {"CheckBox6", "Инициирует отключение тома"},
                  {"CheckBox7", "Запуск от Администратора"}};
  for (const Caption& c : captions) {
    auto* b = Find<QAbstractButton>(c.name);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->text(), QString::fromUtf8(c.text)) << c.name;
    EXPECT_TRUE(form().TabSheet6->isAncestorOf(b)) << c.name;
    if (auto* box = qobject_cast<QCheckBox*>(b)) {
      EXPECT_FALSE(box->isChecked()) << c.name;
    }
  }
  EXPECT_EQ(Find<QGroupBox>("GroupBox23")->title(), QString::fromUtf8("Выбор диска"));
  EXPECT_EQ(Find<QGroupBox>("GroupBox25")->title(),
            QString::fromUtf8("Проверка диска и вывод отчета"));
  EXPECT_EQ(Find<QGroupBox>("GroupBox24")->title(),
            QString::fromUtf8("Очистка диска (форматирование)"));
  EXPECT_EQ(form().Label6->text(), QString::fromUtf8("<== Выбраный диск"));
  EXPECT_EQ(form().ListBox1->count(), 1);
  EXPECT_EQ(form().ListBox1->item(0)->text(), QString::fromUtf8("Обновите Диски"));
  EXPECT_TRUE(form().Edit16->text().isEmpty());
  EXPECT_TRUE(form().Edit16->font().bold());
  // The counts include the caption item at index 0: four file systems plus one, and seventeen
  // cluster sizes plus one.
  EXPECT_EQ(form().ComboBox2->count(), 5);
  EXPECT_EQ(form().ComboBox2->currentText(), QString::fromUtf8("тип файловой системы"));
  EXPECT_EQ(form().ComboBox3->count(), 18);
  EXPECT_EQ(form().ComboBox3->itemText(17), QStringLiteral("32M"));
  EXPECT_EQ(form().ComboBox3->currentIndex(), 0);
}

TEST_F(DiskToolsTab, RefreshListsDrivesAndAClickSelectsOrEmpties) {
  Refresh();
  // Three rows: a header, the system drive and the card, so row 2 is the card.
  ASSERT_EQ(form().ListBox1->count(), 3);
  EXPECT_EQ(form().ListBox1->item(2)->text(),
            "(" + Q(kCard.name) + "): " + QString::fromUtf8("Съемный диск(ВЫБРАТЬ)"));
  SelectRow(2);
  EXPECT_EQ(form().Edit16->text(), Q(kCard.name));
  // The header empties the selection, so the next check asks for a drive.
  SelectRow(0);
  EXPECT_TRUE(form().Edit16->text().isEmpty());
  Click("Button7");
  EXPECT_EQ(dialogs().LastText(), "Выберите диск!");
  EXPECT_TRUE(launcher_.runs.empty());

  // The failure names what failed on this system.
  launcher_.drives.reset();
  // After the reset the next enumeration fails, and the whole list becomes one failure line.
  Refresh();
  ASSERT_EQ(form().ListBox1->count(), 1);
#ifdef _WIN32
  const char* failed = "Функция GetLogicalDrives завершилась неудачей...";
#else
  const char* failed = "Не удалось прочитать список дисков из /sys/block...";
#endif
  EXPECT_EQ(form().ListBox1->item(0)->text(), QString::fromUtf8(failed));
}

TEST_F(DiskToolsTab, EnglishModeListsMessagesAndTheOutputInEnglish) {
  testing_support::TempDir program;
  // The language switch runs with a temporary program folder, and the working directory is put
  // back at the end.
  folders().SetProgramDir(QString::fromStdString(program.path().string()));
  const QString saved_cwd = QDir::currentPath();
  form().LanguageButtonClick();
  EXPECT_EQ(form().ListBox1->item(0)->text(), QStringLiteral("Refresh the drives"));
  Refresh();
  EXPECT_EQ(form().ListBox1->item(0)->text(), QStringLiteral("Logical drives:"));
  EXPECT_EQ(form().ListBox1->item(2)->text(), "(" + Q(kCard.name) + "): Removable disk (CHOOSE)");
  // Edit16 is still empty here, so this click gives the first box, "Choose a drive!"; the format
  // below then gets No and gives the other two.
  Click("Button7");
  dialogs().QueueAnswer(platform::Answer::kNo);
  form().Edit16->setText(Q(kCard.name));
  Click("Button10");
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{
                            "Choose a drive!",
                            "Do you really want to format the drive?\nAll data on the drive "
                            "will be erased!",
                            "Operation cancelled."}));
  // Now Edit16 names the card, so this check runs.
  Click("Button7");
  ASSERT_EQ(launcher_.runs.size(), 1u);
#ifdef _WIN32
  // CHKDSK speaks the system's language in its own console.
  EXPECT_EQ(launcher_.runs[0].windows_parameters, "/C CHKDSK E: &pause");
  EXPECT_EQ(launcher_.runs[0].plan, CommandPlan{});
#else
  EXPECT_TRUE(launcher_.runs[0].plan.english);
  EXPECT_EQ(launcher_.runs[0].plan.title, "Disk check /dev/sdb1");
  EXPECT_EQ(launcher_.runs[0].windows_parameters, "");
#endif
  // Back in Russian the list follows.
  form().LanguageButtonClick();
  EXPECT_EQ(form().ListBox1->item(0)->text(), QString::fromUtf8("Логические диски:"));
  QDir::setCurrent(saved_cwd);
}

TEST_F(DiskToolsTab, AMountedVolumeIsRepairedOrFormattedOnlyWithDismountTicked) {
  form().show();
  Refresh();
  form().Edit16->setText(Q(kSystem.name));  // in use
  // Fix is ticked but neither dismount box is, so on Linux both the repair and the format are
  // built as plans with no steps and one note.
  Click("CheckBox1");
  Click("Button7");
  dialogs().QueueAnswer(platform::Answer::kYes);
  Click("Button10");
  ASSERT_EQ(launcher_.runs.size(), 2u);
#ifdef _WIN32
  // CHKDSK and FORMAT judge a volume in use themselves (CHKDSK /F offers the next start, /X
  // dismounts first): the ticks go to them as switches.
  EXPECT_EQ(launcher_.runs[0].windows_parameters, "/C CHKDSK C: /F &pause");
  EXPECT_EQ(launcher_.runs[1].windows_parameters, "/C FORMAT C:&pause");
  Click("CheckBox2");  // the check's dismount
  Click("Button7");
  ASSERT_EQ(launcher_.runs.size(), 3u);
  EXPECT_EQ(launcher_.runs[2].windows_parameters, "/C CHKDSK C: /F /X &pause");
  for (const auto& run : launcher_.runs) {
    EXPECT_FALSE(run.elevated);
    EXPECT_EQ(run.plan, CommandPlan{}) << run.windows_parameters;
  }
#else
  EXPECT_EQ(launcher_.runs[0].plan.title, "Проверка диска /dev/sda2");
  EXPECT_EQ(launcher_.runs[1].plan.title, "Форматирование /dev/sda2");
  for (const auto& run : launcher_.runs) {
    EXPECT_TRUE(run.plan.steps.empty()) << run.plan.title;
    ASSERT_EQ(run.plan.notes.size(), 1u);
    EXPECT_NE(run.plan.notes[0].find("/dev/sda2 подключен в /"), std::string::npos);
  }
  Click("CheckBox2");  // the check's dismount
  Click("Button7");
  ASSERT_EQ(launcher_.runs.size(), 3u);
  // With the check's dismount ticked, the plan unmounts first and then repairs.
  EXPECT_EQ(launcher_.runs[2].plan.steps,
            (std::vector<Argv>{{"umount", "/dev/sda2"}, {"e2fsck", "-y", "/dev/sda2"}}));
#endif
}

// The output window runs the Linux plans; Windows runs CHKDSK and FORMAT in cmd.exe's own
// console, which the editor neither draws nor reads.
#ifndef _WIN32
TEST_F(DiskToolsTab, OutputWindowSpeaksThePlansLanguage) {
  // The false program exits with code 1, which the window reports in the plan's language.
  CommandPlan plan;
  plan.english = true;
  plan.steps = {{"false"}};
  disk_tools::CommandOutputWindow window(plan);
  window.Start();
  QTRY_VERIFY_WITH_TIMEOUT(window.finished(), 10000);
  const QString text = window.output()->toPlainText();
  EXPECT_TRUE(text.contains(QStringLiteral("[exit code 1]"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("--- The command failed. ---"))) << text.toStdString();
  EXPECT_FALSE(testing_support::HasCyrillic(text)) << text.toStdString();
}
#endif

TEST_F(DiskToolsTab, ScanChecksFixAndUncheckingFixUnchecksScan) {
  form().show();
  // Ticking scan ticks fix; unticking fix then unticks scan, and ticking fix again leaves scan
  // off.
  Click("CheckBox3");
  EXPECT_TRUE(form().CheckBox3->isChecked());
  EXPECT_TRUE(form().CheckBox1->isChecked());
  Click("CheckBox1");
  EXPECT_FALSE(form().CheckBox1->isChecked());
  EXPECT_FALSE(form().CheckBox3->isChecked());
  Click("CheckBox1");
  EXPECT_TRUE(form().CheckBox1->isChecked());
  EXPECT_FALSE(form().CheckBox3->isChecked());
}

TEST_F(DiskToolsTab, TypedTextsThatAreNotAListedDriveRunNothing) {
  Refresh();
  // Each text is close to a listed name but not equal to it: shell-like suffixes, another case, a
  // colon, a trailing newline, a whole disk instead of its partition, or empty.
  const char* typed[] = {"E: & del x", "../",        "",          "E:",       "e",
                         "Z",          "/dev/sdc1",  "$(reboot)", "/dev/sdb", "/dev/sdb1 & reboot",
                         "E\n",        "/dev/sdb1\n"};
  for (const char* text : typed) {
    for (const char* button : {"Button7", "Button10"}) {
      // Cleared for each case so that each button's boxes are judged on their own.
      dialogs().Clear();
      form().Edit16->setText(QString::fromUtf8(text));
      Click(button);
      // Only the refusal: the format does not even ask its question.
      EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Выберите диск!"}) << button << " " << text;
    }
  }
  EXPECT_TRUE(launcher_.runs.empty());
  // Before any refresh nothing is listed, so even a real device name is refused.
  form().ListBox1->clear();
  // An empty but successful enumeration lists nothing, so even the card's real name finds no
  // match.
  launcher_.drives = std::vector<Drive>{};
  Refresh();
  form().Edit16->setText(Q(kCard.name));
  Click("Button7");
  EXPECT_TRUE(launcher_.runs.empty());
}

TEST_F(DiskToolsTab, CheckRunsTheMappedCommandForTheChosenDrive) {
  form().show();
  Refresh();
  SelectRow(2);
  // The first run has no ticks. Then scan (which also ticks fix), dismount and administrator are
  // ticked for the second run.
  Click("Button7");
  Click("CheckBox3");
  Click("CheckBox2");
  Click("CheckBox4");
  Click("Button7");
  ASSERT_EQ(launcher_.runs.size(), 2u);
  EXPECT_FALSE(launcher_.runs[0].elevated);
  EXPECT_TRUE(launcher_.runs[1].elevated);
#ifdef _WIN32
  // Uncut: the elevated start cuts the pause off at the drive.
  EXPECT_EQ(launcher_.runs[0].windows_parameters, "/C CHKDSK E: &pause");
  EXPECT_EQ(launcher_.runs[1].windows_parameters, "/K CHKDSK /F /X /R E: &pause");
#else
  EXPECT_EQ(launcher_.runs[0].plan.steps, (std::vector<Argv>{{"fsck.fat", "-n", "/dev/sdb1"}}));
  // Not mounted, so /X has nothing to unmount.
  EXPECT_EQ(launcher_.runs[1].plan.steps,
            (std::vector<Argv>{{"pkexec", "fsck.fat", "-a", "-t", "/dev/sdb1"}}));
#endif
  // Neither run showed any dialog: a chosen listed drive needs no message.
  EXPECT_TRUE(dialogs().boxes().empty());
}

TEST_F(DiskToolsTab, FormatAsksFirstAndCancelRunsNothing) {
  form().show();
  Refresh();
  form().Edit16->setText(Q(kSystem.name));
  // No answer: expect the question box, then the cancellation, and no run.
  dialogs().QueueAnswer(platform::Answer::kNo);
  Click("Button10");
  auto boxes = dialogs().boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].title, "Требуется подтверждение");
  EXPECT_EQ(boxes[0].text,
            "Вы точно желаете Форматировать диск?\nВсе данные с диска будут стерты!");
  EXPECT_EQ(boxes[0].icon, platform::Icon::kQuestion);
  EXPECT_EQ(boxes[0].buttons, platform::Buttons::kYesNo);
  EXPECT_EQ(boxes[1].text, "Операция отменена.");
  EXPECT_TRUE(launcher_.runs.empty());

  form().ComboBox2->setCurrentIndex(2);  // FAT32
  form().ComboBox3->setCurrentIndex(4);  // 4096
  Click("CheckBox5");
  Click("CheckBox6");
  Click("CheckBox7");
  // This time every format option is set and the answer is yes; elevation comes from CheckBox7.
  dialogs().QueueAnswer(platform::Answer::kYes);
  Click("Button10");
  ASSERT_EQ(launcher_.runs.size(), 1u);
  EXPECT_TRUE(launcher_.runs[0].elevated);
#ifdef _WIN32
  EXPECT_EQ(launcher_.runs[0].windows_parameters, "/K FORMAT /FS:FAT32 /Q /X /A:4096 C:&pause");
#else
  EXPECT_EQ(launcher_.runs[0].plan.steps,
            (std::vector<Argv>{{"pkexec", "umount", "/dev/sda2"},
                               {"pkexec", "mkfs.fat", "-F", "32", "-s", "8", "/dev/sda2"}}));
#endif
}

#ifndef _WIN32  // Windows' commands find the mount state themselves
// The mount state is the drive's when the command is about to run, not at the last refresh: a
// card mounted after the refresh is neither repaired nor formatted while mounted.
TEST_F(DiskToolsTab, AVolumeMountedAfterTheRefreshIsRefused) {
  // Each case refreshes with the card unmounted and selects it. It then scripts the card as
  // mounted at /media/card before clicking, so only the fresh state at click time can produce the
  // refusal.
  struct Case {
    const char* name;
    std::function<void()> choose;
    const char* button;
  };
  const Case cases[] = {
      {"repair", [this] { Click("CheckBox1"); }, "Button7"},
      {"bad-sector scan", [this] { Click("CheckBox3"); }, "Button7"},
      {"format",
       [this] {
         form().ComboBox2->setCurrentIndex(2);
         dialogs().QueueAnswer(platform::Answer::kYes);
       },
       "Button10"},
  };
  form().show();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fix and scan are reset so that a tick left by the previous case does not change this one.
    for (QCheckBox* box : {form().CheckBox1, form().CheckBox3}) box->setChecked(false);
    launcher_.drives = std::vector<Drive>{kSystem, kCard};
    launcher_.runs.clear();
    Refresh();
    SelectRow(2);
    ASSERT_EQ(form().Edit16->text(), Q(kCard.name));
    Drive mounted = kCard;
    mounted.mount_point = "/media/card";
    launcher_.drives = std::vector<Drive>{kSystem, mounted};
    c.choose();
    Click(c.button);
    // The command still reaches the launcher, but with no steps and a note naming the new mount
    // point.
    ASSERT_EQ(launcher_.runs.size(), 1u);
    EXPECT_TRUE(launcher_.runs[0].plan.steps.empty());
    const std::string notes = testing::PrintToString(launcher_.runs[0].plan.notes);
    EXPECT_NE(notes.find("/media/card"), std::string::npos) << notes;
  }
}
#endif

#ifndef _WIN32  // the output window is Linux's (see above)
// The window prints the notes first, runs the steps in order and stops at the first step that
// fails, so the third echo never runs.
TEST_F(DiskToolsTab, OutputWindowShowsEachStepAndStopsAtTheFirstFailure) {
  CommandPlan plan;
  plan.title = "CHKDSK test";
  plan.notes = {"note first"};
  plan.steps = {{"echo", "step one"}, {"false"}, {"echo", "never"}};
  disk_tools::CommandOutputWindow window(plan);
  window.Start();
  QTRY_VERIFY_WITH_TIMEOUT(window.finished(), 10000);
  const QString text = window.output()->toPlainText();
  EXPECT_TRUE(text.startsWith(QStringLiteral("note first\n"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("step one"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QString::fromUtf8("[код завершения 1]"))) << text.toStdString();
  EXPECT_FALSE(text.contains(QStringLiteral("never"))) << text.toStdString();

  // A program that is not in the system folders is not looked up anywhere else.
  CommandPlan missing;
  // A program that cannot be resolved makes Start finish at once, with the program's name in the
  // output.
  missing.steps = {{"no-such-checker-zelvo", "/dev/sdb1"}};
  disk_tools::CommandOutputWindow second(missing);
  second.Start();
  EXPECT_TRUE(second.finished());
  EXPECT_TRUE(second.output()->toPlainText().contains(QStringLiteral("no-such-checker-zelvo")));
  // A relative path is not resolved at all.
  EXPECT_EQ(disk_tools::ResolveSystemProgram(QStringLiteral("../bin/echo")), QString());
}
#endif

}  // namespace
