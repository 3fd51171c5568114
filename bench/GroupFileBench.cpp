// Cost of storing the positions of newcomers in the group file, one write per user as each
// logon does: 200 users through TUserGroup::SetUserPosition, against the same growing file
// text written with a plain QFile (open, write, close) in the same run. Each round starts with
// a new file.
//
// Usage: bench_groupfile [rounds]
// Prints the median cost per write of both over the rounds and their ratio.

#include "session/UserGroupUnit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;
constexpr int UserCount = 200;

double MedianOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

QString UserKey(int n) {
    return TUserGroup::UserKey(QStringLiteral("PC%1").arg(n, 4, 10, QLatin1Char('0')),
                               QStringLiteral("%1-5E-00-CA-FE").arg(n, 4, 16, QLatin1Char('0')));
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 9;
    QTemporaryDir folder;

    std::vector<double> group;
    std::vector<double> plain;
    for (int round = 0; round < rounds; ++round) {
        const QString roundFolder = folder.path() + QStringLiteral("/%1/").arg(round);
        QDir().mkpath(roundFolder);
        TUserGroup users(roundFolder);
        auto start = TClock::now();
        for (int n = 0; n < UserCount; ++n)
            users.SetUserPosition(n, UserKey(n));
        group.push_back(std::chrono::duration<double, std::micro>(TClock::now() - start).count() /
                        UserCount);
        if (users.GetUserPosition(UserKey(UserCount - 1)) != UserCount - 1) {
            std::fprintf(stderr, "round %d: the last position was not stored\n", round);
            return 1;
        }

        QByteArray text = "[Users]\n[Groups]\n[User Positions]\n";
        start = TClock::now();
        for (int n = 0; n < UserCount; ++n) {
            text += (UserKey(n) + QStringLiteral("=%1\n").arg(n)).toUtf8();
            QFile file(roundFolder + QStringLiteral("Plain.ini"));
            if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
                return 1;
        }
        plain.push_back(std::chrono::duration<double, std::micro>(TClock::now() - start).count() /
                        UserCount);
    }
    const double groupMedian = MedianOf(group);
    const double plainMedian = MedianOf(plain);
    std::printf("group file, one position per write: %8.1f us per write\n", groupMedian);
    std::printf("plain QFile write of the same text:  %8.1f us per write\n", plainMedian);
    std::printf("ratio group file / plain write: %.2f\n", groupMedian / plainMedian);
    return 0;
}
