// A child program that the process and pipe tests start. Options run in order:
//   --print TEXT        writes TEXT and a line feed to standard output
//   --error TEXT        writes TEXT and a line feed to standard error
//   --args              writes each following argument as "<ARG>" on a line of its own, then ends
//   --cwd               writes the current folder
//   --ignore-term       ignores the request to end (SIGTERM)
//   --touch FILE        creates FILE (tells a test that what came before is done)
//   --sleep MS          sleeps
//   --wait-for FILE     waits until FILE exists
//   --request PIPE TEXT sends TEXT over the pipe and writes the answer
//   --serve PIPE FILE   answers "peer:" + request over the pipe until FILE exists
//   --window FILE       shows a top-level window of this process, then creates FILE
//   --hidden-window FILE  the same with the window not shown
//   --exit CODE         ends with CODE
#include "UProcessCommImpl.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <unistd.h>

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
        if (option == "--print") {
            std::cout << next() << std::endl;
        } else if (option == "--error") {
            std::cerr << next() << std::endl;
        } else if (option == "--args") {
            while (++i < argc)
                std::cout << '<' << argv[i] << '>' << '\n';
            std::cout.flush();
            return 0;
        } else if (option == "--cwd") {
            std::cout << std::filesystem::current_path().string() << std::endl;
        } else if (option == "--ignore-term") {
            std::signal(SIGTERM, SIG_IGN);
        } else if (option == "--touch") {
            std::ofstream(next()) << "ready";
        } else if (option == "--sleep") {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(next().c_str())));
        } else if (option == "--wait-for") {
            const std::string file = next();
            while (!std::filesystem::exists(file))
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } else if (option == "--request") {
            const std::string pipe = next();
            const std::string text = next();
            UProcessCommImpl client;
            client.connect(UString(pipe));
            std::cout << client.request(UString(text)).c_str() << std::endl;
        } else if (option == "--serve") {
            const std::string pipe = next();
            const std::string stopFile = next();
            UProcessCommImpl server;
            server.requestHandler = [](const UString& request) { return UString("peer:") + request; };
            server.bind(UString(pipe));
            while (!std::filesystem::exists(stopFile))
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } else if (option == "--window" || option == "--hidden-window") {
            // Kept open until the program ends.
            Display* display = XOpenDisplay(nullptr);
            if (!display)
                return 90;
            const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 200,
                                                      100, 0, 0, 0);
            const unsigned long pid = static_cast<unsigned long>(getpid());
            XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL,
                            32, PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
            const Atom normal = XInternAtom(display, "_NET_WM_WINDOW_TYPE_NORMAL", False);
            XChangeProperty(display, window, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM,
                            32, PropModeReplace, reinterpret_cast<const unsigned char*>(&normal), 1);
            if (option == "--window")
                XMapWindow(display, window);
            XSync(display, False);
            std::ofstream(next()) << "ready";
        } else if (option == "--exit") {
            return std::atoi(next().c_str());
        }
    }
    return 0;
}
