// What a preference file holds, as one line a test can compare: every key
// with its value, read by the store's own format.
#ifndef HESTREL_TESTS_ZKPREF_FILE_VALUES_HPP
#define HESTREL_TESTS_ZKPREF_FILE_VALUES_HPP

#include <string>

#include <QtCore/QBuffer>
#include <QtCore/QByteArray>
#include <QtCore/QSettings>

#include "hestrel_test/files.hpp"
#include "zkpref/internal/xml_format.hpp"

namespace zkpref_test {

// "key=value" for every key the file holds, sorted, separated by blanks;
// "<does not parse>".
inline std::string file_keys(const std::string &path) {
  QByteArray bytes = QByteArray::fromStdString(hestrel_test::read_file(path));
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QSettings::SettingsMap map;
  if (!hestrel::zkpref::readXmlFile(buffer, map)) return "<does not parse>";
  std::string text;
  for (auto entry = map.cbegin(); entry != map.cend(); ++entry)
    text += (text.empty() ? "" : " ") + entry.key().toStdString() + "=" +
            entry.value().toMap().value("value").toString().toStdString();
  return text;
}

}  // namespace zkpref_test

#endif
