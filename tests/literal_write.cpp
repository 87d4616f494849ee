// The console's write of program text takes string literals only. As it stands this file builds, as part of
// the tests; the tests compile it again with each of the MEDIA_WRITE_ choices below, which must be refused
// where they are compiled: a char array that holds a shorter string would otherwise be written whole, its
// NUL bytes too.
#include "console.hpp"

#include <string_view>

void write_texts(console::Console& con)
{
#if defined(MEDIA_WRITE_A_BUFFER)
    char buffer[8] = "ab";
    con.write(buffer);
#elif defined(MEDIA_WRITE_AN_ARRAY_THAT_IS_NO_STRING)
    static constexpr char array[8] = "ab";
    con.write(array);
#else
    con.write("ab");
    con.write(std::string_view("cd"));
#endif
}
