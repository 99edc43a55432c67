/*
 * Edits the test-wide settings through a form of labelled rows, each with grey help text. Every
 * widget change goes through edit, which passes a change function to the TestDocument. refresh
 * copies the document back into the widgets and sets m_updating so that the signals this raises
 * are not turned into new edits. Time limit, feedback and skips each pair a combo with a seconds
 * or count spin box. Their handlers rebuild one signed setting from both: 0 means off, a negative
 * value means the second choice, and a positive value is the spin box's number. Rows are also
 * stored by setting name, so a problem's field can focus its widget.
 */
#include "settings_page.h"

#include "editor_texts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QVBoxLayout>

#include <climits>

namespace quizedit {

namespace {

QString T(const char *text)
{
    return QString::fromUtf8(text);
}

QString T(const std::string &text)
{
    return QString::fromStdString(text);
}

// The merge numbers for the text fields are 1 to 4, and number fields use MergeNumber plus 1 to 7
// (6 to 12), so every field passes a different value.
enum Merge { MergeName = 1, MergeInfo, MergeCaption, MergePassword, MergeNumber };

// A spin box taking only the given range.
QSpinBox *spin(int min, int max)
{
    auto *s = new QSpinBox;
    s->setRange(min, max);
    return s;
}

} // namespace

SettingsPage::SettingsPage(TestDocument &doc, QWidget *parent) : QWidget(parent), m_doc(doc)
{
    auto *outer = new QVBoxLayout(this);
    auto *intro = new QLabel(T(texts::kSettingsHelp));
    intro->setWordWrap(true);
    outer->addWidget(intro);
    auto *form = new QFormLayout;
    outer->addLayout(form);
    outer->addStretch();

    m_name = new QLineEdit;
    addRow(form, texts::kSetName, m_name, texts::kSetNameHelp, "name");
    // textEdited fires only for user typing, not for setText in refresh.
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString &text) {
        edit([&](EditorTest &t) { t.source.name = text.toStdString(); }, MergeName);
    });
    m_info = new QPlainTextEdit;
    m_info->setTabChangesFocus(true);
    m_info->setMaximumHeight(100);
    addRow(form, texts::kSetTestInfo, m_info, texts::kSetTestInfoHelp, "TestInfo");
    // textChanged also fires for setPlainText in refresh; edit ignores it then because of
    // m_updating. Line breaks are converted to the stored form before the change.
    connect(m_info, &QPlainTextEdit::textChanged, this, [this] {
        const std::string text = toStoredBreaks(m_info->toPlainText().toStdString());
        edit([&](EditorTest &t) { t.source.settings.TestInfo = text; }, MergeInfo);
    });
    m_caption = new QLineEdit;
    addRow(form, texts::kSetCaption, m_caption, texts::kSetCaptionHelp, "OtherInfoCaption");
    connect(m_caption, &QLineEdit::textEdited, this, [this](const QString &text) {
        edit([&](EditorTest &t) { t.source.settings.OtherInfoCaption = text.toStdString(); }, MergeCaption);
    });

    // The full int range lets any stored value be shown without clamping.
    m_maxMark = spin(INT_MIN, INT_MAX);
    addRow(form, texts::kSetMaxMark, m_maxMark, texts::kSetMaxMarkHelp, "MaxMark");
    connect(m_maxMark, &QSpinBox::valueChanged, this,
            [this](int v) { edit([&](EditorTest &t) { t.source.settings.MaxMark = v; }, MergeNumber + 1); });
    m_showMark = new QCheckBox(T(texts::kSetShowMark));
    addRow(form, texts::kSetShowMark, m_showMark, texts::kSetShowMarkHelp, "ShowMark");
    // The checkboxes and combos pass no merge number, so their edits get key 0.
    connect(m_showMark, &QCheckBox::clicked, this,
            [this](bool on) { edit([&](EditorTest &t) { t.source.settings.ShowMark = on; }); });

    m_limit = new QComboBox;
    for (const char *name : {texts::kSetLimitNone, texts::kSetLimitOwn, texts::kSetLimitSame, texts::kSetLimitWhole})
        m_limit->addItem(T(name));
    addRow(form, texts::kSetLimit, m_limit, texts::kSetLimitHelp, "TimeLimit");
    // activated fires only for the user's choice, not for setCurrentIndex in refresh.
    connect(m_limit, &QComboBox::activated, this, [this] { limitChanged(); });
    // The seconds and count spins start at 1, because 0 and negative values are chosen through
    // their combos.
    m_limitSeconds = spin(1, INT_MAX);
    addRow(form, texts::kSetLimitSeconds, m_limitSeconds, texts::kSetLimitSecondsHelp, "TimeLimitSeconds");
    connect(m_limitSeconds, &QSpinBox::valueChanged, this, [this] { limitChanged(); });
    m_noLimitInput = new QCheckBox(T(texts::kSetNoLimitInput));
    addRow(form, texts::kSetNoLimitInput, m_noLimitInput, texts::kSetNoLimitInputHelp, "NoLimitForInput");
    connect(m_noLimitInput, &QCheckBox::clicked, this,
            [this](bool on) { edit([&](EditorTest &t) { t.source.settings.NoLimitForInput = on; }); });

    m_count = spin(INT_MIN, INT_MAX);
    addRow(form, texts::kSetCount, m_count, texts::kSetCountHelp, "QuestionCount");
    connect(m_count, &QSpinBox::valueChanged, this,
            [this](int v) { edit([&](EditorTest &t) { t.source.settings.QuestionCount = v; }, MergeNumber + 2); });
    m_sequential = new QCheckBox(T(texts::kSetSequential));
    addRow(form, texts::kSetSequential, m_sequential, texts::kSetSequentialHelp, "SequentialOrder");
    connect(m_sequential, &QCheckBox::clicked, this,
            [this](bool on) { edit([&](EditorTest &t) { t.source.settings.SequentialOrder = on; }); });
    m_keepOrder = new QCheckBox(T(texts::kSetKeepOrder));
    addRow(form, texts::kSetKeepOrder, m_keepOrder, texts::kSetKeepOrderHelp, "KeepAnswerOrder");
    connect(m_keepOrder, &QCheckBox::clicked, this,
            [this](bool on) { edit([&](EditorTest &t) { t.source.settings.KeepAnswerOrder = on; }); });

    m_feedback = new QComboBox;
    for (const char *name : {texts::kSetFeedbackNone, texts::kSetFeedbackUntil, texts::kSetFeedbackTimed})
        m_feedback->addItem(T(name));
    addRow(form, texts::kSetFeedback, m_feedback, texts::kSetFeedbackHelp, "RightAnswerTime");
    connect(m_feedback, &QComboBox::activated, this, [this] { feedbackChanged(); });
    m_feedbackSeconds = spin(1, INT_MAX);
    addRow(form, texts::kSetFeedbackSeconds, m_feedbackSeconds, texts::kSetFeedbackHelp, "RightAnswerSeconds");
    connect(m_feedbackSeconds, &QSpinBox::valueChanged, this, [this] { feedbackChanged(); });

    m_skips = new QComboBox;
    for (const char *name : {texts::kSetSkipsOff, texts::kSetSkipsUnlimited, texts::kSetSkipsLimited})
        m_skips->addItem(T(name));
    addRow(form, texts::kSetSkips, m_skips, texts::kSetSkipsHelp, "SkipCount");
    connect(m_skips, &QComboBox::activated, this, [this] { skipsChanged(); });
    m_skipCount = spin(1, INT_MAX);
    addRow(form, texts::kSetSkipsCount, m_skipCount, texts::kSetSkipsHelp, "SkipTimes");
    connect(m_skipCount, &QSpinBox::valueChanged, this, [this] { skipsChanged(); });

    m_questionFont = spin(INT_MIN, INT_MAX);
    addRow(form, texts::kSetQuestionFont, m_questionFont, texts::kSetQuestionFontHelp, "QuestionFontSize");
    connect(m_questionFont, &QSpinBox::valueChanged, this,
            [this](int v) { edit([&](EditorTest &t) { t.source.settings.QuestionFontSize = v; }, MergeNumber + 3); });
    m_answerFont = spin(INT_MIN, INT_MAX);
    addRow(form, texts::kSetAnswerFont, m_answerFont, texts::kSetAnswerFontHelp, "AnswerFontSize");
    connect(m_answerFont, &QSpinBox::valueChanged, this,
            [this](int v) { edit([&](EditorTest &t) { t.source.settings.AnswerFontSize = v; }, MergeNumber + 4); });
    // The range 0 to 255 keeps the cast to std::uint8_t lossless.
    m_animation = spin(0, 255);
    addRow(form, texts::kSetAnimation, m_animation, texts::kSetAnimationHelp, "AnimationSteps");
    connect(m_animation, &QSpinBox::valueChanged, this, [this](int v) {
        edit([&](EditorTest &t) { t.source.settings.AnimationSteps = static_cast<std::uint8_t>(v); }, MergeNumber + 5);
    });
    m_password = new QLineEdit;
    addRow(form, texts::kSetPassword, m_password, texts::kSetPasswordHelp, "PasswordSuffix");
    connect(m_password, &QLineEdit::textEdited, this, [this](const QString &text) {
        edit([&](EditorTest &t) { t.source.settings.PasswordSuffix = text.toStdString(); }, MergePassword);
    });
    m_packLevel = spin(0, 9);
    addRow(form, texts::kSetPackLevel, m_packLevel, texts::kSetPackLevelHelp, "PackLevel");
    connect(m_packLevel, &QSpinBox::valueChanged, this,
            [this](int v) { edit([&](EditorTest &t) { t.source.PackLevel = v; }, MergeNumber + 6); });
    // The minimum -1 is shown as the special text instead of a number.
    m_lastQuest = spin(-1, INT_MAX);
    m_lastQuest->setSpecialValueText(T(texts::kFirstQuestion));
    addRow(form, texts::kSetLastQuest, m_lastQuest, texts::kSetLastQuestHelp, "LastQuest");
    connect(m_lastQuest, &QSpinBox::valueChanged, this,
            [this](int v) { edit([&](EditorTest &t) { t.source.LastQuest = v; }, MergeNumber + 7); });
}

// The field and its help text are stacked in one box. The help also becomes the field's accessible
// description, and the label becomes its buddy for mnemonics.
void SettingsPage::addRow(QFormLayout *form, const char *label, QWidget *field, const char *help, const std::string &key)
{
    auto *box = new QWidget;
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 4);
    v->setSpacing(1);
    v->addWidget(field);
    auto *explain = new QLabel(T(help));
    explain->setWordWrap(true);
    QPalette pal = explain->palette();
    pal.setColor(QPalette::WindowText, QColor(0x50, 0x50, 0x50));
    explain->setPalette(pal);
    v->addWidget(explain);
    field->setAccessibleName(T(label));
    field->setAccessibleDescription(T(help));
    auto *name = new QLabel(T(label));
    name->setBuddy(field);
    form->addRow(name, box);
    // The keys match the setting names used in Problem::field. A key added twice keeps the later
    // widget.
    m_fields[key] = field;
}

QWidget *SettingsPage::fieldWidget(const std::string &field) const
{
    auto it = m_fields.find(field);
    return it == m_fields.end() ? nullptr : it->second;
}

void SettingsPage::focusFirst()
{
    m_name->setFocus();
}

// Unknown or empty field names, such as that of a NoQuestions problem, fall back to the name
// field.
void SettingsPage::focusField(const std::string &field)
{
    if (QWidget *w = fieldWidget(field))
        w->setFocus();
    else
        focusFirst();
}

void SettingsPage::edit(const std::function<void(EditorTest &)> &change, int mergeField)
{
    // Set only during refresh; without this check, filling the widgets would write the same values
    // back as new changes.
    if (m_updating)
        return;
    // A nonzero merge number becomes a key for question and variant -1; 0 passes key 0.
    m_doc.change(T(texts::kStepSettings), change, -1, mergeField ? mergeKeyOf(-1, -1, mergeField) : 0);
}

void SettingsPage::limitChanged()
{
    // The combo index follows the item order: none, own per question, same per question, whole
    // test.
    const int kind = m_limit->currentIndex();
    const int seconds = m_limitSeconds->value();
    edit([&](EditorTest &t) {
        auto &s = t.source.settings;
        switch (kind) {
        // Choosing none zeroes the limit only if one is set, so a test without a limit is left
        // unchanged.
        case 0:
            if (s.limitKind() != quizrun::LimitKind::None)
                s.TimeLimit = 0;
            break;
        case 1:
            s.TimeLimit = -1;
            break;
        default:
            s.TimeLimit = seconds;
            // Indexes 2 and 3 both store the seconds and differ only in the whole-test flag.
            s.WholeTestLimit = kind == 3;
            break;
        }
    });
}

void SettingsPage::feedbackChanged()
{
    const int kind = m_feedback->currentIndex();
    const int seconds = m_feedbackSeconds->value();
    edit([&](EditorTest &t) {
        auto &s = t.source.settings;
        if (kind == 0)
            s.RightAnswerTime = 0;
        else if (kind == 1)
            s.RightAnswerTime = s.RightAnswerTime < 0 ? s.RightAnswerTime : -1;
        else
            s.RightAnswerTime = seconds;
    });
}

void SettingsPage::skipsChanged()
{
    const int kind = m_skips->currentIndex();
    const int times = m_skipCount->value();
    edit([&](EditorTest &t) {
        auto &s = t.source.settings;
        if (kind == 0)
            s.SkipCount = 0;
        else if (kind == 1)
            s.SkipCount = s.SkipCount < 0 ? s.SkipCount : -1;
        else
            s.SkipCount = times;
    });
}

void SettingsPage::refresh()
{
    // Guards the whole refresh, because spin boxes and the text edit raise change signals on
    // programmatic updates.
    m_updating = true;
    const auto &src = m_doc.test().source;
    const auto &s = src.settings;
    // Setting equal text again would move the cursor to the end while the user is typing, so only
    // differing text is set.
    auto setLine = [](QLineEdit *e, const std::string &text) {
        if (e->text() != T(text))
            e->setText(T(text));
    };
    setLine(m_name, src.name);
    const QString info = T(toShownBreaks(s.TestInfo));
    if (m_info->toPlainText() != info)
        m_info->setPlainText(info);
    setLine(m_caption, s.OtherInfoCaption);
    m_maxMark->setValue(s.MaxMark);
    m_showMark->setChecked(s.ShowMark);
    switch (s.limitKind()) {
    case quizrun::LimitKind::None:
        m_limit->setCurrentIndex(0);
        break;
    case quizrun::LimitKind::OwnPerQuestion:
        m_limit->setCurrentIndex(1);
        break;
    case quizrun::LimitKind::SamePerQuestion:
        m_limit->setCurrentIndex(2);
        break;
    case quizrun::LimitKind::WholeTest:
        m_limit->setCurrentIndex(3);
        break;
    }
    // A zero or negative limit leaves the spin box's last number in place for when a timed limit
    // is chosen again.
    if (s.TimeLimit > 0)
        m_limitSeconds->setValue(s.TimeLimit);
    m_limitSeconds->setEnabled(s.TimeLimit > 0);
    m_noLimitInput->setChecked(s.NoLimitForInput);
    m_count->setValue(s.QuestionCount);
    m_sequential->setChecked(s.SequentialOrder);
    m_keepOrder->setChecked(s.KeepAnswerOrder);
    // 0 maps to index 0, negative to 1, positive to 2, matching feedbackChanged.
    m_feedback->setCurrentIndex(s.RightAnswerTime == 0 ? 0 : s.RightAnswerTime < 0 ? 1 : 2);
    if (s.RightAnswerTime > 0)
        m_feedbackSeconds->setValue(s.RightAnswerTime);
    m_feedbackSeconds->setEnabled(s.RightAnswerTime > 0);
    m_skips->setCurrentIndex(s.SkipCount == 0 ? 0 : s.SkipCount < 0 ? 1 : 2);
    if (s.SkipCount > 0)
        m_skipCount->setValue(s.SkipCount);
    m_skipCount->setEnabled(s.SkipCount > 0);
    m_questionFont->setValue(s.QuestionFontSize);
    m_answerFont->setValue(s.AnswerFontSize);
    m_animation->setValue(s.AnimationSteps);
    setLine(m_password, s.PasswordSuffix);
    m_packLevel->setValue(src.PackLevel);
    m_lastQuest->setValue(src.LastQuest);
    // Cleared only after every widget is set; refresh has no early return that could leave it set.
    m_updating = false;
}

} // namespace quizedit
