/* Uses the utility library's headers: prints the version, a blocking, a server count and a draw. */
#include <cstdint>
#include <cstdio>

#include "rmacsim/ran2.h"
#include "rmacsim/tool.h"
#include "rmacsim/version.h"

int main()
{
    int32_t word = -1;
    float draw = ran2(&word);
    std::printf("%s %.10g %d %s\n", RMACSIM_VERSION, Erlang_B(10, 15), inverse_Erlang_B(20, 0.01),
                draw > 0 && draw < 1 ? "draw-in-range" : "draw-out-of-range");
    return 0;
}
