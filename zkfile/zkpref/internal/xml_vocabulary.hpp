// The words of the XML settings file format and of the files beside a
// preference file, in one place for its reader, its writer, its limits and
// the store: element, field, type and platform names, and the names of the
// copies kept or made beside the file.
#ifndef HESTREL_ZKPREF_INTERNAL_XML_VOCABULARY_HPP
#define HESTREL_ZKPREF_INTERNAL_XML_VOCABULARY_HPP

#include <string>
#include <string_view>

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include "zkpref.h"

namespace hestrel::zkpref {

// Indexed by ZKPREF_TYPE: the type names "dt" holds, the names Qt gives the
// four value types. The only place they are written out.
inline constexpr const char *zkpref_type_strings[5] = {"none", "int", "QString", "double", "bool"};

// Indexed by ZKPREF_PLATFORM: the platform names of the "os" attribute.
inline constexpr const char *platforms[4] = {"none", "windows", "linux", "darwin"};

}  // namespace hestrel::zkpref

namespace hestrel::zkpref::words {

// Made once and shared, so comparing and looking up never builds a string.
inline const QString &root_element() {
  static const QString word = QStringLiteral("ApplicationSettings");
  return word;
}
inline const QString &type_field() {
  static const QString word = QStringLiteral("dt");
  return word;
}
inline const QString &value_field() {
  static const QString word = QStringLiteral("value");
  return word;
}
inline const QString &comment_field() {
  static const QString word = QStringLiteral("comment");
  return word;
}
// The attribute that carries a platform variant's platform, and the key
// suffix it stands for: g/k:os=linux is element k with os="linux".
inline const QString &platform_attribute() {
  static const QString word = QStringLiteral("os");
  return word;
}
inline const QString &platform_suffix() {
  static const QString word = QStringLiteral(":os=");
  return word;
}

// The type a read or list of T asks for.
template <typename T>
constexpr ZKPREF_TYPE type_of();
template <>
constexpr ZKPREF_TYPE type_of<int>() {
  return ZKPREF_TYPE_INT;
}
template <>
constexpr ZKPREF_TYPE type_of<QString>() {
  return ZKPREF_TYPE_STRING;
}
template <>
constexpr ZKPREF_TYPE type_of<double>() {
  return ZKPREF_TYPE_DOUBLE;
}
template <>
constexpr ZKPREF_TYPE type_of<bool>() {
  return ZKPREF_TYPE_BOOL;
}

// A type's name as text, made once and shared by every record that holds
// it. Never destroyed: stores may still close from destructors at exit.
inline const QString &type_word(ZKPREF_TYPE type) {
  static const QString *words =
      new QString[5]{QLatin1String(zkpref_type_strings[0]), QLatin1String(zkpref_type_strings[1]),
                     QLatin1String(zkpref_type_strings[2]), QLatin1String(zkpref_type_strings[3]),
                     QLatin1String(zkpref_type_strings[4])};
  return words[type];
}

// Whether name is the name of type: compared as it comes, text of the
// same kind and length first, so that neither is converted.
inline bool is_type_named(QLatin1StringView name, ZKPREF_TYPE type) {
  return name == QLatin1StringView(zkpref_type_strings[type]);
}
inline bool is_type_named(QStringView name, ZKPREF_TYPE type) { return name == type_word(type); }

// The "dt" text of a record for the type name Qt gives a value (Text is
// QLatin1StringView) or that a file holds (QStringView): the shared word of
// one of the four types the store writes, else a text of its own.
template <typename Text>
QString type_text(Text name) {
  for (ZKPREF_TYPE type : {ZKPREF_TYPE_INT, ZKPREF_TYPE_STRING, ZKPREF_TYPE_DOUBLE, ZKPREF_TYPE_BOOL})
    if (is_type_named(name, type)) return type_word(type);
  return name.toString();
}

// What a platform variant adds to its key: ":os=" and the platform's name
// (g/k:os=linux); empty for ZKPREF_PLATFORM_NONE. Every variant key is
// built from these.
inline const QString &variant_suffix(ZKPREF_PLATFORM platform) {
  static const QString *suffixes =
      new QString[4]{QString(), platform_suffix() + QLatin1String(platforms[1]),
                     platform_suffix() + QLatin1String(platforms[2]), platform_suffix() + QLatin1String(platforms[3])};
  return suffixes[platform];
}
inline std::string_view variant_suffix_utf8(ZKPREF_PLATFORM platform) {
  static const std::string *suffixes = new std::string[4]{
      std::string(), variant_suffix(ZKPREF_PLATFORM_WINDOWS).toStdString(),
      variant_suffix(ZKPREF_PLATFORM_LINUX).toStdString(), variant_suffix(ZKPREF_PLATFORM_DARWIN).toStdString()};
  return suffixes[platform];
}

// Where the damaged bytes of file go: "<file>.corrupt" (n 0), else
// "<file>.corrupt.<n>".
inline QString corrupt_copy_name(const QString &file, int n) {
  QString name = file + QStringLiteral(".corrupt");
  if (n > 0) name += QLatin1Char('.') + QString::number(n);
  return name;
}

// The settings machinery names its temporary copy of a file "<file>." and
// six characters (pinned in settings_machinery_test.cpp); an unnamed copy
// gets such a name only for the moment between linking it and renaming it
// into place. The store's own copies take the same shape, so one look
// finds both.
inline constexpr char copy_name_separator = '.';
inline constexpr qsizetype copy_name_letters = 6;
// "<file>.": how the name of every copy of file begins.
inline QByteArray copy_name_stem(const QByteArray &file) { return file + copy_name_separator; }
// Whether name (a name in a folder) is a copy's name of file_name there.
inline bool has_copy_name_shape(const QByteArray &name, const QByteArray &file_name) {
  return name.size() == file_name.size() + 1 + copy_name_letters && name.startsWith(file_name) &&
         name[file_name.size()] == copy_name_separator;
}

}  // namespace hestrel::zkpref::words

#endif
