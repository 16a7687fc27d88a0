// pelmoravine::Preferences: one product's store for C++ callers, with values
// returned directly, "No key: " for a key no file holds, and silent writes.
#include "pelmoravine_preferences.hpp"

#include <stdexcept>
#include <type_traits>

#include <QtCore/QVariant>

#include "zkpref/internal/store_access.hpp"
#include "zkpref/internal/text_writes.hpp"

namespace pelmoravine {

namespace {

// Every missing key is reported with this one exception type and message, whichever type was asked
// for.
[[noreturn]] void no_key(const std::string &key) { throw std::out_of_range("No key: " + key); }

}  // namespace

Preferences::Preferences(ZKPREF_PRODUCTS product) : store(product, true) {}

template <typename T>
T Preferences::get(const std::string &key) const {
  // A QString is read as std::string and converted from UTF-8, so it shares that path's
  // missing-key rule.
  if constexpr (std::is_same_v<T, QString>) {
    return QString::fromStdString(get<std::string>(key));
  } else {
    ZKpref_Err err;
    T value{};
    if constexpr (std::is_same_v<T, std::string>) {
      err = store.getString(key, value);
    } else {
      value = hestrel::zkpref::StoreAccess::get<T>(store, key.c_str(), &err);
    }
    // A missing key throws, but any other failure returns a value-initialized T (0, false or
    // empty) with nothing thrown: for example, a value that cannot be read as int gives 0.
    if (err == ZKPREF_KEY_NOT_FOUND) no_key(key);
    return err == ZKPREF_SUCCESS ? value : T();
  }
}

template <typename T>
void Preferences::set(const std::string &key, const T &value) {
  // A refused key or value, or a type clash, has told of itself through its
  // warning.
  if constexpr (std::is_same_v<T, std::string>)
    (void)hestrel::zkpref::set_text(store, key, value);
  else
    (void)store.set(key, QVariant::fromValue(value), std::string());
}

// Any result other than success, an error included, counts as no key.
bool Preferences::hasKey(const std::string &key) const { return store.hasKey(key) == ZKPREF_SUCCESS; }

int Preferences::removeKey(const std::string &key) { return store.removeKey(key, ZKPREF_TYPE_NONE); }

void Preferences::clear() { store.clearSettings(); }

// Only the types instantiated here can be used from other files; any other T fails to link.
template int Preferences::get<int>(const std::string &) const;
template bool Preferences::get<bool>(const std::string &) const;
template double Preferences::get<double>(const std::string &) const;
template std::string Preferences::get<std::string>(const std::string &) const;
template QString Preferences::get<QString>(const std::string &) const;
template void Preferences::set<int>(const std::string &, const int &);
template void Preferences::set<bool>(const std::string &, const bool &);
template void Preferences::set<double>(const std::string &, const double &);
template void Preferences::set<QString>(const std::string &, const QString &);
template void Preferences::set<std::string>(const std::string &, const std::string &);

}  // namespace pelmoravine
