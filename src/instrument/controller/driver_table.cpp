/*
 * Keeps two maps from family type to driver table: controller families, added for the whole run by
 * static ControllerFamily objects, and test families, added, replaced or removed at run time and
 * emptied on reset. Lookup tries controller families first, so a test family never shadows one.
 */
#include "instrument/controller/driver_table.h"

#include <cstdio>
#include <cstdlib>
#include <map>

#include "state/reset.h"

namespace kelvor {

namespace {

// Controller families, registered once at start-up from their own files.
std::map<int32_t, const DriverTable*>& controllers() {
    // A function-local static is built on first use, so registrations from other files' static
    // initializers find it ready whatever their order.
    static std::map<int32_t, const DriverTable*> families;
    return families;
}

// Families of the tests, registered and removed while the program runs.
std::map<int32_t, const DriverTable*>& test_families() {
    static std::map<int32_t, const DriverTable*> families;
    // Hooked to reset on first use; controller families survive a reset.
    [[maybe_unused]] static const bool registered = register_reset([] { families.clear(); });
    return families;
}

const DriverTable* find(const std::map<int32_t, const DriverTable*>& families, int32_t type) {
    const auto it = families.find(type);
    return it == families.end() ? nullptr : it->second;
}

}  // namespace

ControllerFamily::ControllerFamily(int32_t type, const DriverTable& table) {
    // emplace reports false when TYPE is already taken; that, or TYPE 0, aborts at start-up.
    if (type == 0 || !controllers().emplace(type, &table).second) {
        std::fprintf(stderr, "controller family %d registered twice (%s)\n", static_cast<int>(type), table.name);
        std::abort();
    }
}

const DriverTable* family_driver(int32_t type) {
    if (const DriverTable* family = find(controllers(), type)) return family;
    return find(test_families(), type);
}

const DriverTable* register_family(int32_t type, const DriverTable* table) {
    // Refusal returns null, the same as "nothing registered before".
    if (type == 0 || find(controllers(), type)) return nullptr;
    const DriverTable* before = find(test_families(), type);
    if (table)
        test_families()[type] = table;
    else
        test_families().erase(type);
    return before;
}

}  // namespace kelvor
