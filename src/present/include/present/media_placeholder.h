#pragma once
// What is shown in place of an attachment that cannot be shown or played: a light frame with a
// short Russian text naming the file, for example "Не удается показать рисунок PIC00001.JPG".

#include <QString>
#include <QWidget>

#include <cstdint>
#include <string>

namespace quizrun {

// The text for an attachment of kind (1 picture, 2 sound, 3 video, 4/5 document) stored as
// fileName (the archive entry's name, not a path).
QString placeholderText(std::uint8_t attachKind, const QString &fileName);

class MediaPlaceholder : public QWidget
{
    Q_OBJECT
public:
    explicit MediaPlaceholder(const QString &text, QWidget *parent = nullptr);
    QString text() const { return m_text; }
    void setText(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
};

} // namespace quizrun
