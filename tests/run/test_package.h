#pragma once
// A package built from test.json text in the test (and any files it names, written by the test)
// and read as the program reads it at start-up.

#include "package/file_utils.h"
#include "package/trailer.h"
#include "package_ops.h"

#include <QDir>
#include <QTemporaryDir>

#include <fstream>
#include <functional>
#include <memory>
#include <optional>

namespace quizrun::testing {

struct Package
{
    QTemporaryDir dir;
    std::optional<TempFolder> temp;
    PackageRead read;
};

// addFiles writes what test.json's attachments name into the source folder it is given.
inline std::unique_ptr<Package> makePackage(const QString &json,
                                            const std::function<void(const QString &src)> &addFiles = {})
{
    auto p = std::make_unique<Package>();
    const QString src = p->dir.filePath(QStringLiteral("src"));
    QDir().mkpath(src);
    if (addFiles)
        addFiles(src);
    {
        std::ofstream out((src + QStringLiteral("/test.json")).toStdString(), std::ios::binary);
        out << json.toStdString();
    }
    const std::string block = p->dir.filePath(QStringLiteral("test.pkg")).toStdString();
    const Status built = quizpack::buildPackage(src.toStdString(), block, std::nullopt);
    if (!built)
        qFatal("quizpack: %s", built.error().detail.c_str());
    auto temp = TempFolder::create();
    if (!temp)
        qFatal("temp folder");
    p->temp.emplace(std::move(*temp));
    auto read = readPackage(block, p->temp->path());
    if (!read)
        qFatal("readPackage: %s", read.error().detail.c_str());
    p->read = std::move(*read);
    return p;
}

} // namespace quizrun::testing
