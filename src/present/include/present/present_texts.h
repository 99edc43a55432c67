#pragma once
// The presentation layer's texts: the application's name and the splash, Qt's standard buttons,
// the attachment window and what stands in for an attachment that cannot be shown or played.
// UTF-8 patterns as in package/texts.h ("%1" ... filled by QString::arg() or texts::fill()); the
// texts are exact to the character: windows are found by their captions.

#include "package/texts.h"

namespace quizrun::texts {

// Start-up: the application's name and the splash screen.
namespace startup {
inline constexpr char kApplicationName[] = "Тестирование";
inline constexpr char kSplash[] = "Подождите, идет подготовка к запуску ...";
// The window where a test file is chosen (quizrun --choose without a file, as the menu starts it).
inline constexpr char kChooseTestCaption[] = "Выберите файл теста";
inline constexpr char kChooseTestFilter[] = "Все файлы (*)";
} // namespace startup

// The standard buttons of Qt's message boxes and dialogs.
namespace standardButtons {
inline constexpr char kOk[] = "ОК";
inline constexpr char kCancel[] = "Отмена";
inline constexpr char kYes[] = "Да";
inline constexpr char kNo[] = "Нет";
inline constexpr char kYesToAll[] = "Да для всех";
inline constexpr char kNoToAll[] = "Нет для всех";
inline constexpr char kSave[] = "Сохранить";
inline constexpr char kSaveAll[] = "Сохранить все";
inline constexpr char kOpen[] = "Открыть";
inline constexpr char kClose[] = "Закрыть";
inline constexpr char kDiscard[] = "Не сохранять";
inline constexpr char kApply[] = "Применить";
inline constexpr char kReset[] = "Сбросить";
inline constexpr char kRestoreDefaults[] = "По умолчанию";
inline constexpr char kHelp[] = "Справка";
inline constexpr char kAbort[] = "Прервать";
inline constexpr char kRetry[] = "Повторить";
inline constexpr char kIgnore[] = "Пропустить";
} // namespace standardButtons

// The window "Вложение вопроса" beside the question, and the document shown in place of a text.
namespace attachmentViewer {
inline constexpr char kTitle[] = "Вложение вопроса";
inline constexpr char kResizeHint[] = "Размер окна можно менять мышью";
inline constexpr char kPicture[] = "Рисунок вопроса";
inline constexpr char kSound[] = "Звуковой фрагмент";
inline constexpr char kSoundPlay[] = "Проиграть";
inline constexpr char kSoundStop[] = "Остановить";
inline constexpr char kSoundPlayDescription[] = "Проиграть звуковой фрагмент вопроса [CTRL+P]";
inline constexpr char kSoundStopDescription[] = "Остановить звуковой фрагмент [CTRL+P]";
inline constexpr char kVideo[] = "Видео данные";
inline constexpr char kVideoPlay[] = "Старт";
inline constexpr char kVideoStop[] = "Стоп";
inline constexpr char kVideoPlayDescription[] = "Запустить видео вопроса [CTRL+P]";
inline constexpr char kVideoStopDescription[] = "Остановить видео [CTRL+P]";
inline constexpr char kDocument[] = "Документ вопроса";
// An embedded document without a picture of its own: a frame with its kind.
inline constexpr char kEmbeddedDocument[] = "Внедренный документ";
inline constexpr char kEmbeddedDocumentOf[] = "Документ «%1»";
} // namespace attachmentViewer

// What is shown in place of an attachment that cannot be shown or played, and why.
namespace media {
inline constexpr char kPictureFailed[] = "Не удается показать рисунок %1";
inline constexpr char kSoundFailed[] = "Не удается проиграть звук %1";
inline constexpr char kVideoFailed[] = "Не удается показать видео %1";
// A video that was opened but failed while it played.
inline constexpr char kVideoNotPlayed[] = "Не удается проиграть видео %1";
inline constexpr char kDocumentFailed[] = "Не удается показать документ %1";
inline constexpr char kAttachmentFailed[] = "Не удается показать вложение %1";
inline constexpr char kCannotOpen[] = "Не удается открыть файл";
inline constexpr char kFormatUnsupported[] = "Формат файла не поддерживается";
inline constexpr char kAccessDenied[] = "Нет доступа к файлу";
inline constexpr char kPlaybackError[] = "Ошибка воспроизведения";
inline constexpr char kNotMidi[] = "Файл не является файлом MIDI";
inline constexpr char kMidiDamaged[] = "Файл MIDI поврежден";
inline constexpr char kMidiTooLarge[] = "Файл MIDI слишком велик";
inline constexpr char kMidiUnsupported[] = "Формат файла MIDI не поддерживается";
inline constexpr char kMidiNoSpace[] = "Недостаточно места на диске для звука MIDI";
inline constexpr char kMidiFailed[] = "Не удается подготовить звук MIDI";
inline constexpr char kDamagedOrUnsupported[] = "Файл поврежден или его формат не поддерживается";
inline constexpr char kNotFound[] = "Файл не найден";
inline constexpr char kNoSoundFont[] = "Не найден звуковой шрифт General MIDI";
} // namespace media

} // namespace quizrun::texts
