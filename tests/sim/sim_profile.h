// What a controller simulator takes from the instrument profile the program
// reads (DIFPROF.DAT): the controller family, the motor table (axis names,
// steps per unit, rates, limits), the offsets and omega's convention, the
// fitted extras and the line terminators.  The simulator works in controller
// units; with these it sets up its motors and, for a simulated crystal, turns
// controller values back into the program's angles.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "sim/crystal.h"

namespace kelvor::sim {

inline constexpr int32_t FAMILY_SMC9000 = 1;
inline constexpr int32_t FAMILY_STADI4 = 2;
inline constexpr int32_t FAMILY_P4 = 6;
inline constexpr int32_t FAMILY_SMC9300 = 7;

struct SimMotor {
    bool present = false;
    char axis = ' ';                 // the controller's name of the motor (the character before the comma)
    double steps_per_unit = 0.0;
    std::array<double, 4> rates{};   // the four rate parameters, steps per second
    double low = 0.0, high = 0.0;    // software limits as the profile gives them
    double beam_angle = 0.0;         // omega only
};

struct SimProfile {
    int32_t family = 0;                   // CONTROL: 1 SMC9000, 2 STADI4, 6 P4, 7 SMC9300
    std::array<SimMotor, 9> motors{};     // index 1 to 8, program motor numbers
    std::array<double, 9> offsets{};      // index 1 to 8: controller value = angle + offset
    std::array<int, 5> parity{0, 1, 1, 1, 1};   // index 1 to 4: rotation senses
    bool omega_relative = true;           // CONFIG item 5: the omega motor holds omega + 2theta/2
    bool half_slits = false;
    bool filter = false;
    bool shutter_readable = false;
    bool noshut = false;
    int com_port = 1;                     // COMPOR: the program's port COM<n>
    std::string in_end = "\r";            // what ends a line the controller sends
    std::string out_end = "\r";           // what ends a line the program sends

    int motor_count() const;              // MOTOR lines read
    const SimMotor& motor(int m) const { return motors.at(static_cast<size_t>(m)); }
};

// Reads the profile at PATH.  Throws std::runtime_error naming the file and
// the line when a line the simulator needs cannot be read.
SimProfile read_sim_profile(const std::string& path);

// The family named on a command line: "smc9000", "stadi4", "p4", "smc9300"
// (or the interface number); 0 when unknown.
int32_t family_of_name(const std::string& name);
std::string family_name(int32_t family);

// The crystal's conventions taken from the profile: offsets of motors 1 to
// 5, omega absolute or not, rotation senses.
void match_profile(CrystalConfig& crystal, const SimProfile& profile);

// Terminator code of the COMPOR line (1 CR, 2 LF, 3 CR LF) as text.
std::string terminator_text(int code);

}  // namespace kelvor::sim
