#pragma once
// The test's settings on a page of their own: every field with a label, a one-line explanation,
// its unit and its default. Each change is one step of the test's history.

#include "test_document.h"

#include <QWidget>

#include <map>
#include <string>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;

namespace quizedit {

class SettingsPage : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsPage(TestDocument &doc, QWidget *parent = nullptr);

    void refresh();
    void focusFirst();
    // Gives the focus to the control of a field ("TestInfo", "QuestionCount", ...).
    void focusField(const std::string &field);
    QWidget *fieldWidget(const std::string &field) const;

private:
    void edit(const std::function<void(EditorTest &)> &change, int mergeField = 0);
    void addRow(QFormLayout *form, const char *label, QWidget *field, const char *help, const std::string &key);
    void limitChanged();
    void feedbackChanged();
    void skipsChanged();

    TestDocument &m_doc;
    bool m_updating = false;
    std::map<std::string, QWidget *> m_fields;

    QLineEdit *m_name = nullptr;
    QPlainTextEdit *m_info = nullptr;
    QLineEdit *m_caption = nullptr;
    QSpinBox *m_maxMark = nullptr;
    QCheckBox *m_showMark = nullptr;
    QComboBox *m_limit = nullptr;
    QSpinBox *m_limitSeconds = nullptr;
    QCheckBox *m_noLimitInput = nullptr;
    QSpinBox *m_count = nullptr;
    QCheckBox *m_sequential = nullptr;
    QCheckBox *m_keepOrder = nullptr;
    QComboBox *m_feedback = nullptr;
    QSpinBox *m_feedbackSeconds = nullptr;
    QComboBox *m_skips = nullptr;
    QSpinBox *m_skipCount = nullptr;
    QSpinBox *m_questionFont = nullptr;
    QSpinBox *m_answerFont = nullptr;
    QSpinBox *m_animation = nullptr;
    QLineEdit *m_password = nullptr;
    QSpinBox *m_packLevel = nullptr;
    QSpinBox *m_lastQuest = nullptr;
};

} // namespace quizedit
