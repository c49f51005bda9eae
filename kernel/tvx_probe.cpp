// tvx-probe: one framework channel driven from standard input, for the kernel lane's checks of
// what the framework does while its device is gone.
//
//   tvx-probe TYPE PARAMS
//
// Prints "OPEN" (or "ERR <reason>" and ends), then runs commands, one per line:
//   write HEX      "OK <result> ms=<elapsed>": tvx_write with a 1000 ms time-out
//   close          "OK <result> ms=<elapsed>": tvx_close, then ends
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "framework/Tavrix.h"
#include "framework/TavrixExt.h"

namespace {

std::wstring Wide(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}

double MsSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

std::vector<uint8_t> FromHex(const std::string& hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tvx-probe TYPE PARAMS\n");
        return 2;
    }
    TVX_HANDLE h = tvx_open(Wide(argv[1]).c_str(), Wide(argv[2]).c_str(), 0);
    if (h == nullptr) {
        char why[512] = "";
        tvx_last_error(why, sizeof why);
        std::cout << "ERR " << why << std::endl;
        return 1;
    }
    std::cout << "OPEN" << std::endl;
    for (std::string line; std::getline(std::cin, line);) {
        const auto t0 = std::chrono::steady_clock::now();
        if (line.rfind("write ", 0) == 0) {
            const std::vector<uint8_t> bytes = FromHex(line.substr(6));
            const int32_t r = tvx_write(h, bytes.data(), static_cast<int32_t>(bytes.size()), 1000);
            std::cout << "OK " << r << " ms=" << MsSince(t0) << std::endl;
        } else if (line == "close") {
            const int32_t r = tvx_close(h);
            std::cout << "OK " << r << " ms=" << MsSince(t0) << std::endl;
            return 0;
        } else {
            std::cout << "ERR unknown command" << std::endl;
        }
    }
    tvx_close(h);
    return 0;
}
