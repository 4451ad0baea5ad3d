/*
 * Reads one reflection of the list file into FH, line by line, so that a reflection can run over
 * several lines and each line fills the indices the last one left.
 */
#include "datacollection/Datacol_listfile.h"

#include <span>
#include <string>

#include "kit/list_input.h"
#include "kit/text_util.h"

namespace kelvor {

list_file_read read_list_reflection(std::istream& in, Arr1<float, 3>& FH) {
    int have = 0;   // values given a value or passed over by an empty one
    std::string line;
    while (have < 3) {
        if (!std::getline(in, line)) return list_file_read::end_of_file;
        line = strip_cr(std::move(line));
        const ListReadResult r = list_read_array(line, std::span<float>(FH.data() + have, static_cast<size_t>(3 - have)));
        if (r.error) return list_file_read::error;
        // A slash, or a line that filled every remaining index, ends the reflection; otherwise the
        // indices taken are counted and the next line goes on from there.
        if (r.ended_by_slash || !r.ran_out) return list_file_read::reflection;
        have += r.taken;
    }
    return list_file_read::reflection;
}

}  // namespace kelvor
