#pragma once
// A program started by an end-to-end test, with its standard input, output and error on pipes
// to the test: plain POSIX, so the tests of the command-line tool need no Qt.

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace e2e {

using Clock = std::chrono::steady_clock;

inline long MsSince(Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// Starts `program`; in the child, `beforeExec` runs right before the program replaces it.
inline pid_t Spawn(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& env, int in, int out, int err, void (*beforeExec)() = nullptr)
{
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    for (const auto& e : env)
        ::putenv(const_cast<char*>(e.c_str()));
    if (beforeExec) beforeExec();
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
}

// A started program whose standard input, output and error are pipes to the test.
class Child {
public:
    bool Start(const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::string>& env = {}, void (*beforeExec)() = nullptr)
    {
        int in[2], out[2], err[2];
        if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC)) return false;
        m_pid = Spawn(program, args, env, in[0], out[1], err[1], beforeExec);
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        m_in = in[1];
        m_fds[0] = out[0];
        m_fds[1] = err[0];
        return m_pid > 0;
    }
    // Takes what the program wrote within `ms`.
    void Pump(int ms)
    {
        pollfd fds[2] = {{m_fds[0], POLLIN, 0}, {m_fds[1], POLLIN, 0}};
        if (::poll(fds, 2, ms) <= 0) return;
        for (int i = 0; i < 2; ++i) {
            if (m_fds[i] < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buf[4096];
            const ssize_t n = ::read(m_fds[i], buf, sizeof buf);
            if (n > 0)
                (i == 0 ? out : err).append(buf, static_cast<std::size_t>(n));
            else
                CloseOutput(i);
        }
    }
    // Pumps until the first line of standard output is complete.
    bool FirstLine(std::string& line, int timeoutMs)
    {
        const auto start = Clock::now();
        while (out.find('\n') == std::string::npos && m_fds[0] >= 0 && MsSince(start) < timeoutMs)
            Pump(20);
        const auto end = out.find('\n');
        if (end == std::string::npos) return false;
        line = out.substr(0, end);
        return true;
    }
    void Write(const std::string& text)
    {
        if (m_in >= 0 && !text.empty() && ::write(m_in, text.data(), text.size()) < 0) CloseInput();
    }
    void CloseInput()
    {
        if (m_in >= 0) ::close(m_in);
        m_in = -1;
    }
    void Signal(int sig)
    {
        if (m_pid > 0) ::kill(m_pid, sig);
    }
    bool Running()
    {
        if (m_pid <= 0) return false;
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) != m_pid) return true;
        m_pid = -1;
        m_exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }
    // Pumps `ms` at most, or until the program has ended; its exit status, -1 while it runs.
    int Wait(int ms, const std::function<void()>& meanwhile = {})
    {
        const auto start = Clock::now();
        while (Running() && MsSince(start) < ms) {
            Pump(10);
            if (meanwhile) meanwhile();
        }
        if (Running()) return -1;
        // What it wrote last; a descendant that keeps the pipes open is not waited for long.
        const auto ended = Clock::now();
        while ((m_fds[0] >= 0 || m_fds[1] >= 0) && MsSince(ended) < 2000)
            Pump(100);
        return m_exit;
    }
    void Kill()
    {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    ~Child()
    {
        Kill();
        CloseInput();
        CloseOutput(0);
        CloseOutput(1);
    }

    std::string out, err;

private:
    void CloseOutput(int i)
    {
        if (m_fds[i] >= 0) ::close(m_fds[i]);
        m_fds[i] = -1;
    }

    pid_t m_pid = -1;
    int m_in = -1;
    int m_fds[2] = {-1, -1};
    int m_exit = -1;
};

}  // namespace e2e
