// A complete little game: hold the ground against a marching squad.
//
// The squad marches side to side and steps down at each edge; shoot them
// all and a faster one comes. Their bombs drift towards you: three hits and
// the game is over, and so it is when the squad reaches the ground.
// Arrows or the pad move, Space (or Z, or the pad's A button) shoots,
// Enter plays again after the game is over, Escape quits.
#include <Velkor/Velkor.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

using namespace Velkor;

namespace {

constexpr int kScreenWidth = 640, kScreenHeight = 480;
constexpr int kCell = 32;                 // the size of a character in sheet.png
constexpr int kColumns = 8, kRows = 3, kSpacing = 48;
constexpr int kGroundY = 420;             // the top of the player's row
constexpr int kStartLives = 3;
constexpr int kPlayerSpeed = 4, kShotSpeed = 8, kBombSpeed = 4;
constexpr int kShotCooldown = 15;         // frames between two shots
constexpr int kSafeFrames = 60;           // frames the player cannot be hit after a hit
constexpr int kPointsPerHit = 10;
constexpr int kHitReach = 14;             // how close two centres must be to touch

// Everything is kept by its centre.
struct Point {
    int x, y;
};
struct Enemy {
    Point at;
    bool alive;
};

struct Game {
    std::vector<Enemy> enemies;
    std::vector<Point> shots, bombs;
    int playerX = kScreenWidth / 2;
    int march = 1;  // the squad's step: +1 to the right, -1 to the left
    int score = 0, lives = kStartLives, wave = 1;
    int frame = 0, cooldown = 0, safe = 0;
    bool over = false;
};

// The graphics and sounds, loaded once.
struct Art {
    int player = -1, enemy[2] = {-1, -1}, dot = -1, bigFont = -1;
    int shotSound = -1, hitSound = -1;
};

// ---- The rules ----------------------------------------------------------------

void StartWave(Game& game) {
    game.enemies.clear();
    for (int row = 0; row < kRows; ++row)
        for (int column = 0; column < kColumns; ++column)
            game.enemies.push_back({{100 + column * kSpacing, 80 + row * 40}, true});
    game.shots.clear();
    game.bombs.clear();
    game.march = 1;
}

void StartGame(Game& game) {
    game = Game{};
    StartWave(game);
}

bool Touches(Point a, Point b) { return std::abs(a.x - b.x) < kHitReach && std::abs(a.y - b.y) < kHitReach; }

Point PlayerCentre(const Game& game) { return {game.playerX, kGroundY + kCell / 2}; }

// Pad 0 reads the first pad and the keyboard's arrows and Z, Space as its
// buttons: A (bit 0) and bit 9.
void MovePlayerAndShoot(Game& game, const Art& art) {
    PAD_STATE pad{};
    ReadPadState(0, &pad);
    game.playerX = std::clamp(game.playerX + pad.x * kPlayerSpeed / 1000, kCell / 2, kScreenWidth - kCell / 2);
    if (game.cooldown > 0) --game.cooldown;
    if ((pad.buttons & (1 | 1 << 9)) && game.cooldown == 0) {
        game.shots.push_back({game.playerX, kGroundY});
        game.cooldown = kShotCooldown;
        StartSound(art.shotSound, PlayType::Background, 1);
    }
}

// The squad moves as one: when any of them would leave the screen, all step
// down and turn round.
void MarchSquad(Game& game) {
    bool turn = false;
    for (const Enemy& enemy : game.enemies) {
        int next = enemy.at.x + game.march;
        if (enemy.alive && (next < kCell / 2 || next > kScreenWidth - kCell / 2)) turn = true;
    }
    for (Enemy& enemy : game.enemies) {
        if (turn)
            enemy.at.y += 16;
        else
            enemy.at.x += game.march;
        if (enemy.alive && enemy.at.y + kCell / 2 >= kGroundY) game.over = true;
    }
    if (turn) game.march = -game.march;
}

void MoveShots(Game& game, const Art& art) {
    std::vector<Point> flying;
    for (Point shot : game.shots) {
        shot.y -= kShotSpeed;
        bool hit = false;
        for (Enemy& enemy : game.enemies)
            if (!hit && enemy.alive && Touches(shot, enemy.at)) {
                enemy.alive = false;
                hit = true;
                game.score += kPointsPerHit;
                StartSound(art.hitSound, PlayType::Background, 1);
            }
        if (!hit && shot.y > 0) flying.push_back(shot);
    }
    game.shots = flying;
}

// The living enemy nearest above the player drops a bomb, more often in
// later waves.
void DropBomb(Game& game) {
    int interval = std::max(20, 45 - 5 * (game.wave - 1));
    if (game.frame % interval != 0) return;
    const Enemy* dropper = nullptr;
    for (const Enemy& enemy : game.enemies)
        if (enemy.alive && (!dropper || std::abs(enemy.at.x - game.playerX) < std::abs(dropper->at.x - game.playerX) ||
                            (enemy.at.x == dropper->at.x && enemy.at.y > dropper->at.y)))
            dropper = &enemy;
    if (dropper) game.bombs.push_back({dropper->at.x, dropper->at.y + kCell / 2});
}

// Bombs fall and drift a pixel a frame towards the player.
void MoveBombs(Game& game) {
    std::vector<Point> falling;
    for (Point bomb : game.bombs) {
        bomb.y += kBombSpeed;
        bomb.x += (game.playerX > bomb.x) - (game.playerX < bomb.x);
        if (game.safe == 0 && Touches(bomb, PlayerCentre(game))) {
            --game.lives;
            game.safe = kSafeFrames;
            falling.clear();  // a hit clears the sky
            break;
        }
        if (bomb.y < kScreenHeight) falling.push_back(bomb);
    }
    game.bombs = falling;
    if (game.safe > 0) --game.safe;
    if (game.lives == 0) game.over = true;
}

void Update(Game& game, const Art& art) {
    ++game.frame;
    MovePlayerAndShoot(game, art);
    MarchSquad(game);
    MoveShots(game, art);
    DropBomb(game);
    MoveBombs(game);
    bool cleared = std::none_of(game.enemies.begin(), game.enemies.end(), [](const Enemy& e) { return e.alive; });
    if (cleared) {
        ++game.wave;
        StartWave(game);
    }
}

// ---- Drawing ------------------------------------------------------------------

void DrawDot(Point at, double scale, int red, int green, int blue, int dot) {
    SetDrawTint(red, green, blue);
    DrawGraphicRotated(at.x, at.y, scale, 0.0, dot, 1, 0);
    SetDrawTint(255, 255, 255);
}

void Draw(const Game& game, const Art& art) {
    ClearDrawTarget(nullptr);
    // The squad walks: every 16 frames the next step of the sheet.
    int step = game.frame / 16 % 2;
    for (const Enemy& enemy : game.enemies)
        if (enemy.alive) DrawGraphicRotated(enemy.at.x, enemy.at.y, 1.0, 0.0, art.enemy[step], 1, 1);
    // The player blinks while it cannot be hit.
    if (game.safe / 4 % 2 == 0) {
        Point player = PlayerCentre(game);
        DrawGraphicRotated(player.x, player.y, 1.0, 0.0, art.player, 1, 0);
    }
    for (Point shot : game.shots) DrawDot(shot, 0.12, 255, 240, 80, art.dot);
    for (Point bomb : game.bombs) DrawDot(bomb, 0.15, 255, 60, 60, art.dot);

    // Score at the top left, a small player for each life at the top right.
    DrawTextFormatted(8, 8, Colour::White, "SCORE %d   WAVE %d", game.score, game.wave);
    for (int life = 0; life < game.lives; ++life)
        DrawGraphicRotated(kScreenWidth - 20 - life * 24, 20, 0.5, 0.0, art.player, 1, 0);

    if (game.over) {
        DrawTextWithFont(170, 190, "GAME OVER", MakeColour(255, 60, 60), art.bigFont, MakeColour(0, 0, 0), 0);
        DrawTextLine(232, 260, "Enter: play again", Colour::White, 0);
    }
}

}  // namespace

int main() {
    SetLogFileEnabled(0);
    SetWindowCaption("Hold the ground");
    ChangeWindowMode(1);
    SetScreenSize(kScreenWidth, kScreenHeight);
    SetFrameRate(60);
    if (StartLibrary() == -1) return 1;
    SelectDrawTarget(DrawTarget::BackBuffer);

    Art art;
    int sheet = LoadGraphicFile("assets/sheet.png", 0);
    art.dot = LoadGraphicFile("assets/glow.png", 0);
    if (sheet == -1 || art.dot == -1) {
        EndLibrary();
        return 1;
    }
    art.player = DeriveGraphic(0, 0, kCell, kCell, sheet);  // green, first step
    for (int step = 0; step < 2; ++step) art.enemy[step] = DeriveGraphic(step * 2 * kCell, kCell, kCell, kCell, sheet);
    // A big font for the game-over line: size 48, bold, smooth, with an edge.
    art.bigFont = CreateFontToHandle(nullptr, 48, 9, FontType::AntialiasedEdge, -1, 2, 0);
    // Sounds are a bonus: without a sound output these are -1 and stay quiet.
    art.shotSound = LoadSoundFile("assets/beep.wav");
    art.hitSound = LoadSoundFile("assets/beep.wav");
    if (art.hitSound != -1) SetSoundFrequency(art.hitSound, 11025);  // the same beep, an octave lower

    Game game;
    StartGame(game);
    while (PumpWindowMessages() == 0 && !IsKeyPressed(Key::Escape)) {
        if (!game.over)
            Update(game, art);
        else if (IsKeyPressed(Key::Return))
            StartGame(game);
        Draw(game, art);
        PresentFrame();
    }
    EndLibrary();
    return 0;
}
