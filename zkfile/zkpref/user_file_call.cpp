// The context of the format's callbacks during one call of the settings
// machinery on a store's user file.
#include "zkpref/internal/user_file_call.hpp"

#include <QtCore/QFileDevice>
#include <QtCore/QHashFunctions>

namespace hestrel::zkpref {

namespace {

thread_local UserFileCall *current = nullptr;

}  // namespace

UserFileCallScope::UserFileCallScope(UserFileCall &call) : outer_(current) { current = &call; }

UserFileCallScope::~UserFileCallScope() { current = outer_; }

bool write_allowed(UserFileCall &call, const QIODevice &device) {
  if (call.refuse_write || (call.write_over && identity_at(call.file_name) != *call.write_over)) {
    call.write_refused = true;
    return false;
  }
  if (const auto *file = qobject_cast<const QFileDevice *>(&device)) call.written_copy = identity_of(file->handle());
  return true;
}

std::size_t bytes_hash(const QByteArray &bytes) { return qHash(bytes, QHashSeed::globalSeed()); }

UserFileCall *user_file_call_for(const QIODevice &device) {
  if (!current) return nullptr;
  // A save file names the file it replaces, not its temporary copy (pinned
  // in settings_machinery_test.cpp).
  const auto *file = qobject_cast<const QFileDevice *>(&device);
  return file && file->fileName() == current->file_name ? current : nullptr;
}

}  // namespace hestrel::zkpref
