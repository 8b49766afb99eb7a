// The installed MIME definition makes RIFF-wrapped MIDI a kind of MIDI for Qt's file dialogs and
// file managers (by name; typing by content is checked with GLib's reader in mime_by_content.sh).
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(MimeDefinition, RiffMidiIsTypedAsMidiByName)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    ASSERT_TRUE(QDir(data.path()).mkpath(QStringLiteral("mime/packages")));
    ASSERT_TRUE(QFile::copy(
        QStringLiteral(MIME_DEFINITION), data.filePath(QStringLiteral("mime/packages/pokotamu-lite.xml"))));
    // As installed: the database rebuilt, our folder first, then the system's.
    ASSERT_EQ(
        QProcess::execute(QStringLiteral("update-mime-database"), { data.filePath(QStringLiteral("mime")) }),
        0);
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    qputenv("XDG_DATA_DIRS", "/usr/local/share:/usr/share");
    int argc = 1;
    char name[] = "mime_type_test";
    char* argv[] = { name, nullptr };
    QCoreApplication app(argc, argv);

    QByteArray rmid("RIFF\x1a\x00\x00\x00RMIDdata\x0e\x00\x00\x00MThd", 24);
    const struct {
        const char* file;
        const char* why;
    } cases[] = { { "song.rmi", "lower case" }, { "song.RMI", "upper case" } };
    QMimeDatabase database;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        QFile file(data.filePath(QString::fromLatin1(c.file)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(rmid);
        file.close();
        const QMimeType type = database.mimeTypeForFile(file.fileName());
        EXPECT_EQ(type.name().toStdString(), "audio/x-rmid");
        EXPECT_TRUE(type.inherits(QStringLiteral("audio/midi")));
    }
}

} // namespace
