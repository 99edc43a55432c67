#include "present/embedded_document_view.h"

#include <QPainter>

namespace quizrun {

EmbeddedDocumentView::EmbeddedDocumentView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("OLECONTAIN"));
    setEnabled(false);
    setFocusPolicy(Qt::NoFocus);
}

EmbeddedDocumentView::~EmbeddedDocumentView() = default;

Status EmbeddedDocumentView::loadFromFile(const std::string &path)
{
    auto doc = readEmbeddedDocumentFile(path);
    if (!doc) {
        clear();
        return doc.error();
    }
    setDocument(std::move(*doc));
    return Ok{};
}

void EmbeddedDocumentView::setDocument(EmbeddedDocument document)
{
    m_loaded = true;
    m_className = QString::fromStdString(document.className);
    m_presentation.reset();
    update();
}

void EmbeddedDocumentView::clear()
{
    m_loaded = false;
    m_className.clear();
    m_presentation.reset();
    update();
}

void EmbeddedDocumentView::paintEvent(QPaintEvent *) {}

} // namespace quizrun
