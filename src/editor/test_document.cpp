/*
 * Records each edit as an undo step that holds the whole test before and after it. QUndoStack runs
 * a step's redo when it is pushed, so the test changes and changed is emitted only through set().
 * change() skips edits that alter nothing, and consecutive steps with the same non-zero merge key
 * collapse into one.
 */
#include "test_document.h"

#include <QUndoCommand>

namespace quizedit {

namespace {

class Step : public QUndoCommand
{
public:
    Step(TestDocument &doc, EditorTest before, EditorTest after, const QString &label, int selection, int mergeKey)
        : QUndoCommand(label), m_doc(doc), m_before(std::move(before)), m_after(std::move(after)),
          m_selection(selection), m_mergeKey(mergeKey)
    {
    }
    void undo() override { m_doc.set(m_before, m_selection); }
    void redo() override { m_doc.set(m_after, m_selection); }
    // Every mergeable step shares id 1, so QUndoStack offers consecutive ones to mergeWith, which
    // then compares the exact keys. Key 0 gives -1 and never merges.
    int id() const override { return m_mergeKey == 0 ? -1 : 1; }
    bool mergeWith(const QUndoCommand *other) override
    {
        const auto *next = static_cast<const Step *>(other);
        if (next->m_mergeKey != m_mergeKey)
            return false;
        // The merged step keeps the first step's before-state and selection, so one undo goes back
        // past the whole run of typing.
        m_after = next->m_after;
        return true;
    }

private:
    TestDocument &m_doc;
    EditorTest m_before;
    EditorTest m_after;
    int m_selection;
    int m_mergeKey;
};

} // namespace

TestDocument::TestDocument(QObject *parent) : QObject(parent) {}

void TestDocument::reset(EditorTest test)
{
    m_undo.clear();
    m_test = std::move(test);
    m_undo.setClean();
    emit changed(0);
}

bool TestDocument::change(const QString &label, const std::function<void(EditorTest &)> &edit, int selection,
                          int mergeKey)
{
    EditorTest after = m_test;
    edit(after);
    if (after == m_test)
        return false;
    m_undo.push(new Step(*this, m_test, std::move(after), label, selection, mergeKey));
    return true;
}

void TestDocument::set(const EditorTest &test, int selection)
{
    m_test = test;
    emit changed(selection);
}

int mergeKeyOf(int question, int variant, int field)
{
    // Example: question 0, variant -1, field 3 gives 1 + (1000 + 0) * 64 + 3 = 64004.
    return 1 + ((question + 1) * 1000 + (variant + 1)) * 64 + field;
}

} // namespace quizedit
