// The machine-wide and installation-wide layers every open store shares:
// read by the opening that finds them unread, dropped by the closing that
// leaves no store open (the layers themselves: store_state.hpp).
#ifndef HESTREL_ZKPREF_INTERNAL_SHARED_LAYERS_HPP
#define HESTREL_ZKPREF_INTERNAL_SHARED_LAYERS_HPP

#include <memory>

#include <QtCore/QSettings>
#include <QtCore/QString>

namespace hestrel::zkpref {

// Reads one shared layer. A layer whose path is empty or whose file is
// missing keeps what it had; one that fails to load is dropped with a warning.
void load_layer(const QString &path, std::unique_ptr<QSettings> &layer, const char *which);

// Drops both shared layers, so the next opening reads them again. Called
// under the store lock by whoever brought the count of open stores to 0.
void drop_shared_layers();

}  // namespace hestrel::zkpref

#endif
