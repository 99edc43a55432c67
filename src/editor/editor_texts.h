/*
 * Gathers every string the editor shows, as UTF-8 character arrays grouped by the place that shows
 * them, together with fill(), which puts arguments into numbered placeholders. Patterns holding %1
 * to %9 reach the screen through fill(); the window calls it through a helper that also turns the
 * result into a QString. Several groups are picked by a stored number rather than by name (answer
 * modes, fit modes, attachment kinds, mode help), so their order and count have to follow those
 * numbers.
 */
#pragma once
// Every text the test editor shows, in one place (UTF-8). %1, %2, ... are filled by fill().

#include <initializer_list>
#include <string>

namespace quizedit {

// The pattern with %1 ... %9 replaced by the arguments, in order of their numbers.
inline std::string fill(const std::string &pattern, std::initializer_list<std::string> args)
{
    // The result is built in a separate string, so an argument is never scanned again: an argument
    // that itself holds "%2" comes out literally.
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // Only one digit from 1 to 9 counts as a placeholder; "%0" and "%x" are copied, and "%12"
        // is the first argument followed by the character "2".
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' && pattern[i + 1] <= '9') {
            // Placeholders count from 1: "%1" gives n = 0, the first argument in the list.
            const std::size_t n = static_cast<std::size_t>(pattern[i + 1] - '1');
            // A placeholder with no argument stays as written: fill("%1 and %2", {"a"}) gives "a
            // and %2".
            if (n < args.size()) {
                out += *(args.begin() + n);
                // Skips the digit just consumed, so it is not copied after the argument.
                ++i;
                continue;
            }
        }
        // Every other character is copied unchanged, including a '%' that starts no replaced
        // placeholder: "%%1" with {"a"} gives "%a".
        out.push_back(pattern[i]);
    }
    return out;
}

namespace texts {

// Places and fields named by the problems list.
inline constexpr char kPlaceSettings[] = "Настройки теста";
inline constexpr char kPlaceQuestion[] = "Вопрос %1";
// Begins with a comma and a space, so it reads as a continuation of a place text before it rather
// than standing alone.
inline constexpr char kPlaceVariant[] = ", вариант %1";
inline constexpr char kFieldName[] = "Название теста";
inline constexpr char kFieldTestInfo[] = "Информация перед тестом";
inline constexpr char kFieldOtherInfoCaption[] = "Вторая строка регистрации";
inline constexpr char kFieldPasswordSuffix[] = "Добавка к паролю";

// Problems.
inline constexpr char kProblemNoQuestions[] = "в тесте нет ни одного вопроса";
inline constexpr char kProblemNoVariants[] = "нет вариантов ответа";
inline constexpr char kProblemNoKeywords[] = "нет ключевых слов";
inline constexpr char kProblemNoRightAnswer[] = "не отмечен ни один верный ответ (любой ответ будет засчитан)";
inline constexpr char kProblemNoRightKeyword[] =
    "нет ключевого слова с положительным весом (любой ответ будет засчитан)";
inline constexpr char kProblemNoOrder[] = "у всех вариантов одно место: любой порядок будет засчитан";
// Takes two arguments, one for each of the two variants found equal.
inline constexpr char kProblemSameVariants[] = "варианты %1 и %2 одинаковы";
inline constexpr char kProblemMissingAttachment[] = "нет файла вложения %1 (%2)";
inline constexpr char kProblemAttachmentTooLarge[] = "вложение %1 больше %2 МБ";
// Takes three arguments; by its wording the third is the text written in place of the character
// that Windows-1251 lacks.
inline constexpr char kProblemNotInCp1251[] = "символа «%1» (%2) нет в кодировке Windows-1251; будет записан как «%3»";
inline constexpr char kProblemTooLong[] = "текст в %1 байт длиннее допустимых %2";
// The number 255 is part of the text, not a placeholder, so it does not follow any limit the code
// checks.
inline constexpr char kProblemTooManyVariants[] = "%1 вариантов, а можно не больше 255";
inline constexpr char kProblemEmptyKeyword[] = "пустое ключевое слово подходит к любому ответу";
// Both arguments are counts: the number of questions to ask and the number of questions in the
// test.
inline constexpr char kProblemCountAbove[] = "задано вопросов: %1, а в тесте их %2";

// The command line.
inline constexpr char kUsage[] =
    "Использование: quizedit [ФАЙЛ|ПАПКА]\n"
    "Редактор тестов: открывает папку теста (test.json), тест, собранный программой quizpack или на Windows,\n"
    "или вопросы в форматах GIFT, Aiken и Moodle XML.\n"
    "  --help     эта справка\n"
    "  --version  версия";

// The window.
inline constexpr char kAppName[] = "Редактор тестов quizedit";
// The window fills %1 with the test's name or a fallback and appends "[*]", where Qt shows the
// unsaved mark.
inline constexpr char kTitle[] = "%1 — редактор тестов";
// Also stands for the origin in the recovery question when the autosave copy records no source
// path.
inline constexpr char kUntitled[] = "Новый тест";
// In menu and action texts an ampersand makes the following letter the Alt accelerator and is not
// shown itself.
inline constexpr char kMenuFile[] = "&Файл";
inline constexpr char kMenuEdit[] = "&Правка";
inline constexpr char kMenuQuestion[] = "&Вопрос";
inline constexpr char kMenuView[] = "&Вид";
inline constexpr char kNew[] = "&Создать";
inline constexpr char kOpen[] = "&Открыть…";
inline constexpr char kOpenFolder[] = "Открыть &папку теста…";
inline constexpr char kSave[] = "&Сохранить";
inline constexpr char kSaveAs[] = "Сохранить &как папку теста…";
inline constexpr char kBuild[] = "Собрать тест…";
inline constexpr char kBuildName[] = "Собрать тест";
inline constexpr char kQuit[] = "В&ыход";
inline constexpr char kUndo[] = "&Отменить";
// The Edit menu fills %1 with the undo stack's text for the next step, which is the label passed
// with that change.
inline constexpr char kUndoWhat[] = "Отменить: %1";
inline constexpr char kRedo[] = "&Повторить";
inline constexpr char kRedoWhat[] = "Повторить: %1";
inline constexpr char kAddQuestion[] = "Добавить вопрос";
inline constexpr char kDuplicateQuestion[] = "Дублировать вопрос";
inline constexpr char kDeleteQuestion[] = "Удалить вопрос";
inline constexpr char kMoveUp[] = "Переместить выше";
inline constexpr char kMoveDown[] = "Переместить ниже";
inline constexpr char kMoveQuestions[] = "Перемещение вопросов";
// Used both as a menu item and as the accessible name and tooltip of the short button under the
// variants table.
inline constexpr char kAddVariant[] = "Добавить вариант";
inline constexpr char kDeleteVariant[] = "Удалить вариант";
inline constexpr char kVariantUp[] = "Вариант выше";
inline constexpr char kVariantDown[] = "Вариант ниже";
inline constexpr char kSpread[] = "Распределить 100 % между верными";
// Short captions of the buttons under the variants table; each is paired with a longer name above
// for its tooltip.
inline constexpr char kAddVariantShort[] = "Добавить";
inline constexpr char kDeleteVariantShort[] = "Удалить";
inline constexpr char kVariantUpShort[] = "Выше";
inline constexpr char kVariantDownShort[] = "Ниже";
inline constexpr char kSpreadShort[] = "100 % верным";
inline constexpr char kShowQuestion[] = "Вопрос";
inline constexpr char kShowSettings[] = "Настройки теста";
inline constexpr char kShowPreview[] = "Просмотр";
inline constexpr char kShowQuestions[] = "Список вопросов";
inline constexpr char kShowProblems[] = "Проблемы";
inline constexpr char kShowNotes[] = "Замечания импорта";

// Serves as the label above the question list and as the list's accessible name.
inline constexpr char kQuestions[] = "Вопросы";
inline constexpr char kProblems[] = "Проблемы";
// Shown as the only row of an empty problems list; it is no entry of the problem list, so
// activating it jumps nowhere.
inline constexpr char kNoProblems[] = "Проблем не найдено";
inline constexpr char kNotes[] = "Замечания импорта";
// Filled with the question's number counted from 1, its short mode name and the first line of its
// text.
inline constexpr char kListRow[] = "%1. [%2] %3";
// Appended to a list row whose question has an attachment.
inline constexpr char kAttachmentMark[] = " [вложение]";
// Appended to a list row whose question has at least one problem.
inline constexpr char kProblemMark[] = " ⚠";
// Picked by answer mode 0 to 3; modes above 3 show their number instead.
inline constexpr char kModeShort0[] = "один";
inline constexpr char kModeShort1[] = "ввод";
inline constexpr char kModeShort2[] = "неск.";
inline constexpr char kModeShort3[] = "порядок";

// The question page.
inline constexpr char kQuestionText[] = "Текст вопроса";
inline constexpr char kMode[] = "Режим ответа";
// Rows of the mode combo; the row index is written straight into the question's answer mode, so
// the order fixes the meaning.
inline constexpr char kMode0[] = "Одиночный выбор";
inline constexpr char kMode1[] = "Ввод ключевых слов";
inline constexpr char kMode2[] = "Множественный выбор";
inline constexpr char kMode3[] = "Упорядочение";
// Shown as an extra fifth combo row when a question's answer mode is not 0 to 3; %1 is that mode
// number.
inline constexpr char kModeOther[] = "Режим %1 (неизвестный)";
inline constexpr char kPriority[] = "Приоритет";
inline constexpr char kPriorityHelp[] = "Вес вопроса в оценке: вопрос с приоритетом 2 весит вдвое больше (по умолчанию 1)";
inline constexpr char kOwnTime[] = "Своё время, с";
inline constexpr char kOwnTimeHelp[] =
    "Время на этот вопрос в секундах, когда в настройках выбрано «своё у каждого вопроса»; 0 — без ограничения";
// Shown by the own-time spin box in place of 0.
inline constexpr char kNoTime[] = "нет";
inline constexpr char kAttachment[] = "Вложение вопроса";
inline constexpr char kVariantAttachment[] = "Вложение варианта";
// Appears in the attachment name field; the preview box uses a separate text for the same case.
inline constexpr char kNoAttachmentShown[] = "нет";
// Filled with the entry name, the kind name (empty for an unknown kind) and the file name, or "?"
// when the test has no path for the entry.
inline constexpr char kAttachmentShown[] = "%1 — %2 (%3)";
inline constexpr char kChooseFile[] = "Выбрать файл…";
inline constexpr char kRemoveAttachment[] = "Убрать вложение";
// The kind names answer attachment kinds 1 to 5 in this order; other kinds get no name.
inline constexpr char kKind1[] = "рисунок";
inline constexpr char kKind2[] = "звук";
inline constexpr char kKind3[] = "видео";
inline constexpr char kKind4[] = "документ (.FME)";
inline constexpr char kKind5[] = "документ (.OLE)";
inline constexpr char kFitMode[] = "Размещение";
// Rows of the placement combo; the row index is the stored fit mode, so the order fixes the
// meaning.
inline constexpr char kFit0[] = "в натуральную величину, по центру";
inline constexpr char kFit1[] = "растянуть на всё окно";
inline constexpr char kFit2[] = "вписать с сохранением пропорций";
// Extra combo row for a stored fit mode of 3 or more; %1 is that number.
inline constexpr char kFitOther[] = "значение %1";
inline constexpr char kWidth[] = "Ширина, пикс.";
inline constexpr char kHeight[] = "Высота, пикс.";
inline constexpr char kSizeHelp[] = "Задуманный размер вложения; по нему сохраняются пропорции документа (0 — не задан)";
inline constexpr char kAutoPlay[] = "Воспроизводить сам";
inline constexpr char kReplaceText[] = "Вместо текста";
inline constexpr char kInPopup[] = "Во всплывающем окне";
// Filled with "7", "6" or "4" for the three flags that are only kept as read.
inline constexpr char kReserved[] = "Служебный флаг %1";
inline constexpr char kAutoPlayHelp[] =
    "Звук вопроса начинает звучать сразу, звук варианта — когда указатель мыши над его строкой";
inline constexpr char kReplaceTextHelp[] =
    "Документ вопроса показывается на месте текста вопроса; у варианта виден только рисунок или документ";
inline constexpr char kInPopupHelp[] = "Рисунок или документ варианта показывается в отдельном окне при наведении";
inline constexpr char kReservedHelp[] = "Хранится в тесте как есть и ни на что не влияет";
// %1 is the attachment's entry name when its file cannot be found.
inline constexpr char kPreviewMissing[] = "Файл не найден: %1";
inline constexpr char kPreviewNone[] = "(вложения нет)";

inline constexpr char kVariants[] = "Варианты ответа";
inline constexpr char kColText[] = "Текст";
inline constexpr char kColRight[] = "Верный";
inline constexpr char kColValue[] = "Значение";
// In keyword mode this heading replaces the value column's, and in ordering mode the place heading
// does.
inline constexpr char kColWeight[] = "Вес";
inline constexpr char kColPlace[] = "Место";
inline constexpr char kColAttachment[] = "Вложение";
// Heading of the text column in keyword mode instead of the plain text heading.
inline constexpr char kColKeywords[] = "Ключевое слово (варианты через ¦)";
// One help text per answer mode 0 to 3, shown under the variants table and picked by the mode
// number.
inline constexpr char kHelp0[] =
    "Одиночный выбор: отметьте «верный» вариант. Значение — баллы варианта; верным считается вариант с "
    "наибольшим значением, за другие даётся доля: значение / наибольшее.";
inline constexpr char kHelp1[] =
    "Ввод ключевых слов: каждая строка таблицы — одно ключевое слово, его варианты написания разделяются "
    "знаком ¦. Слово ищется без учёта регистра и лишних пробелов и должно начинаться с начала слова ответа "
    "(«москв» подходит к «Москва», «ква» — нет). Слова с положительным весом вместе составляют полный ответ, "
    "слово с отрицательным весом отнимает баллы.";
inline constexpr char kHelp2[] =
    "Множественный выбор: отметьте «верные» варианты. Значение — баллы за выбор варианта, отрицательное — "
    "штраф. Оценка — сумма выбранных / сумма положительных. Кнопка распределяет 100 % поровну между верными.";
// Names Alt+↑ and Alt+↓, which are the shortcuts the window gives to moving a variant; both places
// change together.
inline constexpr char kHelp3[] =
    "Упорядочение: верный порядок — порядок строк в таблице (сверху вниз). Меняйте его кнопками «Вариант выше» "
    "и «Вариант ниже» (Alt+↑, Alt+↓); место каждого варианта выставляется само.";
// Shown instead of a mode help when the answer mode is above 3.
inline constexpr char kHelpOther[] = "Этот режим ответа программа тестирования не знает: вопрос всегда оценивается в 0.";

// Names of the steps of the history (undo/redo).
inline constexpr char kStepText[] = "изменение текста вопроса";
// These names become undo step labels and appear in the Edit menu after the undo and redo
// patterns.
inline constexpr char kStepMode[] = "изменение режима ответа";
inline constexpr char kStepPriority[] = "изменение приоритета";
inline constexpr char kStepOwnTime[] = "изменение времени вопроса";
inline constexpr char kStepAttachment[] = "изменение вложения";
inline constexpr char kStepAddQuestion[] = "добавление вопроса";
inline constexpr char kStepDuplicate[] = "дублирование вопросов";
inline constexpr char kStepDelete[] = "удаление вопросов";
inline constexpr char kStepMove[] = "перемещение вопросов";
inline constexpr char kStepVariantText[] = "изменение текста варианта";
inline constexpr char kStepVariantValue[] = "изменение значения варианта";
inline constexpr char kStepRight[] = "отметка верного ответа";
inline constexpr char kStepAddVariant[] = "добавление варианта";
inline constexpr char kStepDeleteVariant[] = "удаление варианта";
inline constexpr char kStepMoveVariant[] = "перемещение варианта";
inline constexpr char kStepSpread[] = "распределение 100 %";
// Also labels the step that stores a new password suffix entered in the build dialog.
inline constexpr char kStepSettings[] = "изменение настроек теста";

// The settings page.
inline constexpr char kSettingsHelp[] =
    "Настройки хранятся в тесте. Под каждым полем — что оно делает и значение по умолчанию.";
inline constexpr char kSetName[] = "Название теста";
inline constexpr char kSetNameHelp[] = "Показывается в заголовке окна тестирования и в результатах (по умолчанию пусто)";
inline constexpr char kSetTestInfo[] = "Информация перед тестом";
inline constexpr char kSetTestInfoHelp[] = "Текст, который показывается один раз перед первой регистрацией (по умолчанию пусто)";
inline constexpr char kSetCaption[] = "Вторая строка регистрации";
// The default quoted here is the same text as kNewOtherInfoCaption; changing one leaves the help
// and the new test's caption out of step.
inline constexpr char kSetCaptionHelp[] =
    "Подпись второго поля в окне регистрации, не длиннее 255 символов (по умолчанию «Дополнительно (группа, филиал и др)»)";
inline constexpr char kSetMaxMark[] = "Наивысшая оценка, баллов";
inline constexpr char kSetMaxMarkHelp[] = "Оценка за полностью верные ответы на все вопросы (по умолчанию 5)";
inline constexpr char kSetShowMark[] = "Показывать оценку во время теста";
inline constexpr char kSetShowMarkHelp[] = "Текущая оценка видна под вопросом (по умолчанию включено)";
inline constexpr char kSetLimit[] = "Ограничение времени";
inline constexpr char kSetLimitNone[] = "нет";
inline constexpr char kSetLimitOwn[] = "своё у каждого вопроса";
inline constexpr char kSetLimitSame[] = "одинаковое на каждый вопрос";
inline constexpr char kSetLimitWhole[] = "на весь тест";
inline constexpr char kSetLimitHelp[] =
    "«Своё у каждого вопроса» берёт время вопроса со страницы «Вопрос»; в двух других случаях время задаётся "
    "ниже (по умолчанию нет)";
inline constexpr char kSetLimitSeconds[] = "Время, с";
inline constexpr char kSetLimitSecondsHelp[] = "Секунд на каждый вопрос или на весь тест";
inline constexpr char kSetNoLimitInput[] = "Без ограничения времени при вводе ответа";
inline constexpr char kSetNoLimitInputHelp[] = "На вопросы с вводом ключевых слов время не ограничивается (по умолчанию выключено)";
inline constexpr char kSetCount[] = "Сколько вопросов задавать";
inline constexpr char kSetCountHelp[] = "Вопросов в одном прохождении теста (по умолчанию — все вопросы теста)";
inline constexpr char kSetSequential[] = "Задавать вопросы по порядку";
inline constexpr char kSetSequentialHelp[] = "Иначе вопросы перемешиваются (по умолчанию перемешиваются)";
inline constexpr char kSetKeepOrder[] = "Показывать варианты ответа по порядку";
inline constexpr char kSetKeepOrderHelp[] = "Иначе варианты перемешиваются (по умолчанию перемешиваются)";
inline constexpr char kSetFeedback[] = "Показ верного ответа";
inline constexpr char kSetFeedbackNone[] = "не показывать";
inline constexpr char kSetFeedbackUntil[] = "до закрытия окна";
inline constexpr char kSetFeedbackTimed[] = "столько секунд";
inline constexpr char kSetFeedbackHelp[] = "После каждого вопроса показывается верный ответ (по умолчанию не показывается)";
inline constexpr char kSetFeedbackSeconds[] = "Показ верного ответа, с";
inline constexpr char kSetSkips[] = "Пропуск вопросов";
inline constexpr char kSetSkipsOff[] = "нельзя";
inline constexpr char kSetSkipsUnlimited[] = "без ограничения";
inline constexpr char kSetSkipsLimited[] = "столько раз";
inline constexpr char kSetSkipsHelp[] = "Можно ли отложить вопрос и ответить на него позже (по умолчанию нельзя)";
inline constexpr char kSetSkipsCount[] = "Пропусков, раз";
inline constexpr char kSetQuestionFont[] = "Шрифт вопроса, пт";
inline constexpr char kSetQuestionFontHelp[] = "Размер шрифта текста вопроса (по умолчанию 14)";
inline constexpr char kSetAnswerFont[] = "Шрифт ответов, пт";
inline constexpr char kSetAnswerFontHelp[] = "Размер шрифта вариантов ответа (по умолчанию 12)";
inline constexpr char kSetAnimation[] = "Шагов анимации";
inline constexpr char kSetAnimationHelp[] = "Плавность смены вопросов, 0–255 (по умолчанию 20; 0 — без анимации)";
inline constexpr char kSetPassword[] = "Добавка к паролю";
inline constexpr char kSetPasswordHelp[] = "Дописывается к паролю архива теста (по умолчанию пусто)";
inline constexpr char kSetPackLevel[] = "Степень сжатия";
inline constexpr char kSetPackLevelHelp[] = "0 — без сжатия, 9 — наибольшее (по умолчанию 6)";
inline constexpr char kSetLastQuest[] = "Начинать с вопроса";
inline constexpr char kSetLastQuestHelp[] = "Номер вопроса, с которого начнётся первое прохождение при задании по порядку (по умолчанию с первого)";
inline constexpr char kFirstQuestion[] = "с первого";

// The preview.
inline constexpr char kPreviewHelp[] =
    "Так вопрос увидит тестируемый. Ответьте и нажмите «ОК» (Ctrl+Enter): ниже появится оценка этого ответа.";
inline constexpr char kPreviewShuffle[] = "Перемешивать варианты, как при тестировании";
inline constexpr char kPreviewGrade[] = "Оценка ответа: %1 из 1 (%2 %) — %3";
inline constexpr char kPreviewNoQuestion[] = "Нет вопроса для просмотра";
inline constexpr char kPreviewAgain[] = "Ответить заново";
inline constexpr char kPreviewAttachment[] = "Вложение: %1";

// Messages.
inline constexpr char kOpenTitle[] = "Открыть тест";
// A Qt file-dialog filter: ";;" separates the filters and each keeps its patterns in parentheses.
inline constexpr char kOpenFilter[] =
    "Тесты и вопросы (*.json *.exe *.gift *.txt *.xml);;Тест (test.json);;Тест или программа с тестом (*);;"
    "Вопросы GIFT (*.gift *.txt);;Вопросы Aiken (*.txt);;Вопросы Moodle XML (*.xml)";
inline constexpr char kOpenFolderTitle[] = "Открыть папку теста";
inline constexpr char kSaveTitle[] = "Сохранить как папку теста";
inline constexpr char kChooseAttachment[] = "Выбрать файл вложения";
// A file picked through the all-files filter whose extension has no attachment kind is refused
// with kBadKind.
inline constexpr char kAttachmentFilter[] =
    "Вложения (*.jpg *.jpeg *.bmp *.emf *.wmf *.wav *.mp1 *.mp2 *.mp3 *.mid *.midi *.rmi *.wma *.avi *.mpg *.mpeg "
    "*.fme *.ole);;Все файлы (*)";
// %1 is the path, %2 the error's detail, separated by an empty line.
inline constexpr char kCannotOpen[] = "Не удалось открыть «%1».\n\n%2";
inline constexpr char kCannotSave[] = "Не удалось сохранить тест в папку «%1».\n\n%2";
inline constexpr char kCannotBuild[] = "Не удалось собрать тест «%1».\n\n%2";
inline constexpr char kBuilt[] = "Тест собран: %1";
inline constexpr char kSaved[] = "Тест сохранён в папку %1";
inline constexpr char kOpened[] = "Открыт тест: %1";
inline constexpr char kImported[] = "Вопросы взяты из %1; замечания — в списке «Замечания импорта»";
// %1 is the chosen file's name.
inline constexpr char kBadKind[] =
    "У файла «%1» расширение, которое программа тестирования не показывает. Подходят рисунки (JPG, BMP, EMF, "
    "WMF), звуки (WAV, MP3, MID, WMA…), видео (AVI, MPG) и документы (FME, OLE).";
// Asked in a password-mode input each time opening fails with a bad password; cancelling ends the
// opening.
inline constexpr char kAskPassword[] = "Архив теста не открывается с добавкой к паролю, записанной в нём.\n"
                                      "Введите добавку к паролю этого теста:";
inline constexpr char kPasswordTitle[] = "Пароль теста";
inline constexpr char kUnsavedTitle[] = "Тест не сохранён";
inline constexpr char kUnsaved[] = "В тесте есть несохранённые изменения. Сохранить их?";
inline constexpr char kProblemsTitle[] = "В тесте есть проблемы";
// %1 is the number of problems; asked before saving and before building, with No as the default
// answer.
inline constexpr char kProblemsAsk[] = "Найдено проблем: %1 (они перечислены в списке «Проблемы»). Всё равно продолжить?";
// Asked only when the chosen folder differs from the current save folder and already holds a
// test.json.
inline constexpr char kFolderHasTest[] = "В папке «%1» уже есть тест. Заменить его?";
inline constexpr char kRecoverTitle[] = "Восстановление";
inline constexpr char kRecover[] =
    "Найдена автосохранённая копия теста, изменения которого не были сохранены (%1, %2).\nВосстановить её?";
inline constexpr char kRecoverFailed[] = "Автосохранённую копию не удалось прочитать: %1";
// Undo label of the single step that puts a recovered test in place.
inline constexpr char kRecoveredTitle[] = "восстановлен";
inline constexpr char kStatusReady[] = "Готово";

// The build dialog.
inline constexpr char kBuildTitle[] = "Собрать тест";
inline constexpr char kBuildOut[] = "Файл теста";
inline constexpr char kBuildOutHelp[] = "Куда записать собранный тест";
inline constexpr char kBuildBrowse[] = "Обзор…";
inline constexpr char kBuildWithRunner[] = "Вместе с программой тестирования (готовый к запуску файл)";
inline constexpr char kBuildRunner[] = "Программа тестирования";
inline constexpr char kBuildRunnerHelp[] = "Без неё записывается только блок теста, его открывают командой quizrun ФАЙЛ";
inline constexpr char kBuildPassword[] = "Добавка к паролю";
inline constexpr char kBuildStart[] = "Собрать";
inline constexpr char kBuildProgress[] = "Сборка теста…";
inline constexpr char kBuildNoOut[] = "Укажите, куда записать тест.";
inline constexpr char kBuildNoRunner[] = "Программа тестирования «%1» не найдена.";
inline constexpr char kBuildOutTitle[] = "Куда записать тест";
inline constexpr char kBuildRunnerTitle[] = "Программа тестирования";
inline constexpr char kSaveProgress[] = "Сохранение теста…";
// Shown in the status bar when the window is asked to close while a build runs.
inline constexpr char kWaitForBuild[] = "Тест ещё собирается: дождитесь конца сборки.";

// The new test.
inline constexpr char kNewOtherInfoCaption[] = "Дополнительно (группа, филиал и др)";

} // namespace texts
} // namespace quizedit
