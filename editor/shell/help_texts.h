// Texts of the Help and About pages.
#pragma once

namespace help_texts {

// Russian text of the Help page: a dedication, then one paragraph per editor feature between
// dashed lines, ending with where to send wishes and error reports. The Cyrillic sits in a plain
// char array as the source file's own bytes, so whoever shows it must decode it with that file's
// encoding. The project site address is written into the text itself rather than taken from
// addresses::kProjectSite, so a change of site must be made here, in kHelpEnglish and in
// addresses.h.
inline constexpr char kHelpRussian[] =
    "Zelvo-BIN редактирует главные функции прошивок камер типа Zelvo.\n"
    "Посвящается всем, кто ездит с камерой и хочет видеть дорогу ясно.\n"
    "----------------------------------------------------------------\n"
    "Окно изменений. Байты показаны в шестнадцатеричном виде в том порядке, в каком они лежат в "
    "файле: верхний ряд показывает прочитанные байты (после кнопки \"Прочитать\"), нижний ряд - "
    "байты, которые будут записаны (перед кнопкой \"Записать\").\n"
    "----------------------------------------------------------------\n"
    "Поиск в файле. Введите последовательность байт (HEX) или слово, выберите тип искомого и "
    "нажмите \"Запустить поиск\": программа сообщит смещение, с которого начинается найденная "
    "последовательность.\n"
    "----------------------------------------------------------------\n"
    "Разрешение видео. Нажмите \"Прочитать\", выберите нужное разрешение и нажмите "
    "\"Записать\".\n"
    "----------------------------------------------------------------\n"
    "FPS. Меньшая частота кадров меньше смазывает картинку при быстром повороте камеры, но хуже "
    "справляется с бликами.\n"
    "----------------------------------------------------------------\n"
    "Переворот и зеркало. Видео можно перевернуть вверх ногами и отразить зеркально, если камера "
    "установлена иначе.\n"
    "----------------------------------------------------------------\n"
    "Калькулятор Hex/Dec переводит числа между шестнадцатеричной и десятичной записью.\n"
    "----------------------------------------------------------------\n"
    "Информация о прошивке: CRC32, размер в байтах и килобайтах, тип сенсора, версия прошивки.\n"
    "----------------------------------------------------------------\n"
    "Экспозиция подобрана так, чтобы встречные фары не слепили камеру и номера машин оставались "
    "читаемыми.\n"
    "----------------------------------------------------------------\n"
    "Яркость задается ползунком; значение видно в окне изменений.\n"
    "----------------------------------------------------------------\n"
    "Информация о функциях показывает, что сейчас записано в прошивке и что вы изменили.\n"
    "----------------------------------------------------------------\n"
    "Вкладка Udf.bin: 1) скопируйте байты настроек прошивки в temp.bin; 2) измените их, "
    "сверяясь с описанием смещений; 3) запишите temp.bin; 4) скопируйте его обратно в прошивку "
    "вместе с контрольной суммой; 5) при желании удалите temp.bin и посмотрите оба файла в "
    "hex-редакторе.\n"
    "----------------------------------------------------------------\n"
    "Автоматическое обновление: кнопка \"Проверить обновление\" ищет новую версию программы, "
    "кнопка \"Перезапуск\" перезапускает редактор.\n"
    "----------------------------------------------------------------\n"
    "Пожелания и сообщения об ошибках оставляйте на сайте проекта: "
    "https://zelvo-bin.example.org/\n";

// English counterpart of kHelpRussian, with the same feature paragraphs in the same order,
// separated by the same dashed lines. A paragraph added, removed or reordered in one text has to
// be matched in the other, or the two languages describe the editor differently. Like the Russian
// text, it ends with the project site written out in full.
inline constexpr char kHelpEnglish[] =
    "Zelvo-BIN edits the main functions of firmware images of Zelvo-type cameras.\n"
    "Dedicated to everyone who drives with a camera and wants to see the road clearly.\n"
    "----------------------------------------------------------------\n"
    "Change window. Bytes are shown in hexadecimal in file order: the upper row shows the bytes "
    "read (after Read), the lower row the bytes that will be written (before Write).\n"
    "----------------------------------------------------------------\n"
    "Search in the file. Enter a byte sequence (HEX) or a word, choose the search type and press "
    "\"Start search\": the program reports the offset where the sequence begins.\n"
    "----------------------------------------------------------------\n"
    "Video resolution. Press Read, choose the resolution and press Write.\n"
    "----------------------------------------------------------------\n"
    "FPS. A lower frame rate blurs less when the camera turns fast but copes worse with glare.\n"
    "----------------------------------------------------------------\n"
    "Upside-down and mirrored video, for a camera mounted the other way round.\n"
    "----------------------------------------------------------------\n"
    "The Hex/Dec calculator converts numbers between hexadecimal and decimal.\n"
    "----------------------------------------------------------------\n"
    "Firmware information: CRC32, size in bytes and kilobytes, sensor kind, firmware version.\n"
    "----------------------------------------------------------------\n"
    "Exposure is corrected so that oncoming headlights do not dazzle and number plates stay "
    "readable.\n"
    "----------------------------------------------------------------\n"
    "Brightness is set with the slider; the value shows in the change window.\n"
    "----------------------------------------------------------------\n"
    "Function information shows what the firmware holds now and what you changed.\n"
    "----------------------------------------------------------------\n"
    "The Udf.bin tab: 1) copy the firmware's settings bytes to temp.bin; 2) edit them against the "
    "offset descriptions; 3) write temp.bin; 4) copy it back into the firmware with the checksum; "
    "5) optionally delete temp.bin and look at both files in a hex editor.\n"
    "----------------------------------------------------------------\n"
    "Automatic update: \"Check for updates\" looks for a newer release, \"Restart\" restarts the "
    "editor.\n"
    "----------------------------------------------------------------\n"
    "Please send wishes and error reports through the project's web site: "
    "https://zelvo-bin.example.org/\n";

// Russian request for owners of camera versions that the author lacks to send one in for study,
// followed by a postal contact line. The English text below carries the same request and contact.
inline constexpr char kCamerasRussian[] =
    "Если у вас есть камера версии, которой нет у автора, пришлите её для изучения. "
    "Контакт: Zelvo-BIN, а/я 1, 100000, почта проекта.";
// English counterpart of kCamerasRussian. The contact line names a postal box rather than a web
// address, so a change of site leaves this text alone.
inline constexpr char kCamerasEnglish[] =
    "If you own a camera of a version the author does not have, please send it in for study. "
    "Contact: Zelvo-BIN, P.O. Box 1, 100000, the project's postal address.";
// Russian text of the support paragraph: feedback, an error report or a firmware sample, given
// through the project site. The site is mentioned but not written out, so unlike the Help texts it
// needs no edit when the address changes.
inline constexpr char kSupportRussian[] =
    "Поддержать проект можно отзывом, сообщением об ошибке или образцом прошивки на сайте "
    "проекта.";
// English counterpart of kSupportRussian, with the same three ways of support and no address.
inline constexpr char kSupportEnglish[] =
    "You can support the project with feedback, an error report or a firmware sample on the "
    "project's web site.";

}  // namespace help_texts
