/*
 * Keeps the window's choices in an INI file through QSettings, with every value written as a
 * string. read_choices starts from the StoredChoices defaults and takes each key only when its
 * text parses and lies in range, so one bad key costs only that value. write_choices builds the
 * whole file beside the target under a .new suffix and renames it over the target, so a reader
 * finds either the old file or the new one, never a half-written one.
 */
#include "ui/main/settings_store.h"

#include <QSettings>
#include <cstdlib>

#include "speech/voices.h"

namespace vokalin {
namespace {

constexpr int LONGEST_NAME = 200;  // characters: more would not make a file name

// A whole number from low to high written as decimal digits, or fallback.
int whole_number(const QSettings& settings, const char* key, int low, int high, int fallback) {
    const QVariant value = settings.value(QString::fromLatin1(key));
    if (value.typeId() != QMetaType::QString) return fallback;
    bool ok = false;
    const int number = value.toString().toInt(&ok);
    // Example: speed stored as "150" parses but lies outside 0..100, so the fallback is returned;
    // "abc" fails toInt and also gives the fallback.
    return ok && number >= low && number <= high ? number : fallback;
}

// Rejects blank names, names over 200 characters, broken UTF-16, control characters and '/', so a
// name read back works as a single file name.
bool usable_name(const QString& name) {
    if (name.trimmed().isEmpty() || name.size() > LONGEST_NAME || !name.isValidUtf16()) {
        return false;
    }
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control || c == QChar('/')) return false;
    }
    return true;
}

}  // namespace

std::filesystem::path default_settings_file() {
    std::filesystem::path base;
    // Only an absolute path counts: a relative XDG_CONFIG_HOME is passed over for HOME. Without an
    // absolute HOME either, the result is empty, and an empty settings path means choices are not
    // kept.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/') {
        base = config;
    } else if (const char* home = std::getenv("HOME"); home && *home == '/') {
        base = std::filesystem::path(home) / ".config";
    } else {
        return {};
    }
    return base / "vokalin" / "vokalin.ini";
}

StoredChoices read_choices(const std::filesystem::path& file) {
    StoredChoices choices;
    if (file.empty()) return choices;
    const QSettings settings(QString::fromStdString(file.string()), QSettings::IniFormat);
    // A file that cannot be parsed gives a status other than NoError, so every default is used.
    if (settings.status() != QSettings::NoError) return choices;
    choices.voice = whole_number(settings, "voice", 0, VOICE_COUNT - 1, choices.voice);
    choices.speed = whole_number(settings, "speed", 0, 100, choices.speed);
    choices.pitch = whole_number(settings, "pitch", 0, 100, choices.pitch);
    choices.volume = whole_number(settings, "volume", 1, 100, choices.volume);
    const QVariant name = settings.value(QStringLiteral("file_name"));
    if (name.typeId() == QMetaType::QString && usable_name(name.toString())) {
        choices.file_name = name.toString();
    }
    const QVariant format = settings.value(QStringLiteral("format"));
    if (format.typeId() == QMetaType::QString) {
        if (const auto known = audio_format_by_name(format.toString().toStdString())) {
            choices.format = *known;
        }
    }
    const QString subtitles = settings.value(QStringLiteral("subtitles")).toString();
    // Only the exact words true and false count; any other text keeps false.
    if (subtitles == QStringLiteral("true") || subtitles == QStringLiteral("false")) {
        choices.subtitles = subtitles == QStringLiteral("true");
    }
    return choices;
}

bool write_choices(const std::filesystem::path& file, const StoredChoices& choices) {
    if (file.empty()) return false;
    // Made whole beside the file, then put in its place: a damaged file is not
    // read, what another program left goes, and a crash leaves the old file.
    std::filesystem::path fresh = file;
    fresh += ".new";
    std::error_code ec;
    // A .new file left over from an earlier failed write is removed first.
    std::filesystem::remove(fresh, ec);
    {
        QSettings settings(QString::fromStdString(fresh.string()), QSettings::IniFormat);
        settings.clear();
        settings.setValue(QStringLiteral("voice"), QString::number(choices.voice));
        settings.setValue(QStringLiteral("speed"), QString::number(choices.speed));
        settings.setValue(QStringLiteral("pitch"), QString::number(choices.pitch));
        settings.setValue(QStringLiteral("volume"), QString::number(choices.volume));
        settings.setValue(QStringLiteral("file_name"), choices.file_name);
        settings.setValue(QStringLiteral("format"),
                          QString::fromLatin1(audio_format_info(choices.format).name));
        settings.setValue(QStringLiteral("subtitles"),
                          choices.subtitles ? QStringLiteral("true") : QStringLiteral("false"));
        // sync flushes to disk now, so its status reports a write failure before the rename.
        settings.sync();
        if (settings.status() != QSettings::NoError) {
            std::filesystem::remove(fresh, ec);
            return false;
        }
    }
    // QSettings was destroyed at the block's end. The rename replaces an existing target in one
    // step.
    std::filesystem::rename(fresh, file, ec);
    if (!ec) return true;
    std::filesystem::remove(fresh, ec);
    return false;
}

}  // namespace vokalin
