#!/usr/bin/env python3
"""Checks Exports.tsv as a whole: each family holds its own number of wrappers, and the hand-written exports and
releases are all present."""
import collections
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "Sdk" / "Exports"))
import ExportTable  # noqa: E402

# Wrappers per family, in the order of the family tables (Platform: 12 plus the 27 interface getters; RTC: 12 plus
# the data and video getters of our own).
WRAPPERS = {
    "Platform": 12 + 27, "Auth": 17, "Connect": 25, "UserInfo": 11, "IntegratedPlatform": 6,
    "IntegratedPlatformOptionsContainer": 1, "Metrics": 2,
    "Friends": 13, "Presence": 10, "PresenceModification": 5, "CustomInvites": 22, "UI": 24, "Achievements": 17,
    "Stats": 5, "Leaderboards": 12, "ProgressionSnapshot": 5,
    "Lobby": 43, "LobbyDetails": 11, "LobbyModification": 9, "LobbySearch": 8, "Sessions": 33, "SessionDetails": 4,
    "SessionModification": 9, "SessionSearch": 8, "ActiveSession": 3,
    "P2P": 25, "PlayerDataStorage": 10, "PlayerDataStorageFileTransferRequest": 3, "TitleStorage": 7,
    "TitleStorageFileTransferRequest": 3, "Ecom": 30, "EcomTransaction": 3, "Mods": 5, "Reports": 1, "Sanctions": 3,
    "ZIM": 10,
    "AntiCheatClient": 21, "AntiCheatServer": 28, "RTC": 14, "RTCAdmin": 5, "RTCAudio": 36, "RTCData": 5,
    "RTCVideo": 11,
}
RELEASES = 49  # 48 of the families and the platform's own
HAND_WRITTEN_OTHERS = 22 + 40  # global, logging, account-id, continuance token, options container, positional audio; the audio engine


def main():
    rows = ExportTable.read_table(sys.argv[1])
    faults = []
    wrappers = collections.Counter(r.family for r in rows if r.shape != "X")
    for family in sorted(set(WRAPPERS) | set(wrappers)):
        if wrappers[family] != WRAPPERS.get(family, 0):
            faults.append(f"family {family}: {wrappers[family]} wrappers, expected {WRAPPERS.get(family, 0)}")
    releases = [r for r in rows if r.shape == "X" and r.name.endswith("_Release")]
    if len(releases) != RELEASES:
        faults.append(f"{len(releases)} releases, expected {RELEASES}")
    others = [r for r in rows if r.shape == "X" and not r.name.endswith("_Release")]
    if len(others) != HAND_WRITTEN_OTHERS:
        faults.append(f"{len(others)} other hand-written exports, expected {HAND_WRITTEN_OTHERS}")
    for r in rows:
        if not r.name.startswith("TAV_" + r.family.replace("Transaction", "_Transaction") + "_") and \
                r.shape != "X" and not (r.family == "Platform" and r.name.startswith("TAV_Platform_")):
            faults.append(f"{r.name}: not named after its family {r.family}")
    for fault in faults:
        print(fault)
    if faults:
        sys.exit(1)
    print(f"{len(rows)} exports in {len(wrappers)} wrapper families")


if __name__ == "__main__":
    main()
