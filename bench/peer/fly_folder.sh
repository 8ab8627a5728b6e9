# Sourced by the peer scripts. fly_folder BUILD DIR: a game folder in DIR
# that flies the demo at once (the layout of scripts/fly.sh) at 800x600.
fly_folder() {
    mkdir -p "$2/Storage"
    cp "$1/game/quovan2" "$2/quovan2"
    for name in "$1"/game/data*.bpk "$1/game/Media"; do
        ln -s "$(cd "$(dirname "$name")" && pwd)/$(basename "$name")" "$2/$(basename "$name")"
    done
    printf 'Brak { Video { FullscreenMode 800 600 32 VSyncType 1 } }\nProgram { ShowIntro false SkipMenu true }\n' \
        >"$2/Storage/global.txt"
    printf 'difficulty 1\r\nname demo1\r\nuserAircraft demo_fighter\r\nuserWeapon 1' >"$2/Storage/fly_Settings.txt"
}
