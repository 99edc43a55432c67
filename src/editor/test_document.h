#pragma once
// The test being edited and its history: every change goes through change(), which records the
// test before and after as one step of the undo stack. Typing into one field merges into one step.

#include "editor_test.h"

#include <QObject>
#include <QString>
#include <QUndoStack>

#include <functional>

namespace quizedit {

class TestDocument : public QObject
{
    Q_OBJECT
public:
    explicit TestDocument(QObject *parent = nullptr);

    const EditorTest &test() const { return m_test; }
    QUndoStack *undoStack() { return &m_undo; }

    // Replaces the test and forgets the history (opening, a new test); clean.
    void reset(EditorTest test);

    // Applies edit to a copy of the test; when it changed anything, that is one step named label.
    // Consecutive changes with the same mergeKey (not 0) become one step. selection is the
    // question to show after the step is done or undone (-1: leave it).
    bool change(const QString &label, const std::function<void(EditorTest &)> &edit, int selection = -1,
                int mergeKey = 0);

    bool isModified() const { return !m_undo.isClean(); }
    void markSaved() { m_undo.setClean(); }

    // Used by the steps of the undo stack.
    void set(const EditorTest &test, int selection);

signals:
    // The test changed (a step done or undone, or reset); selection as given to change().
    void changed(int selection);

private:
    EditorTest m_test;
    QUndoStack m_undo;
};

// Merge keys of the fields typed into.
int mergeKeyOf(int question, int variant, int field);

} // namespace quizedit
