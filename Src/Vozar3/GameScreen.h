#pragma once
// The game screen's frame bracket, which the session provides: the board calls no
// renderer in a frame whose screen could not be prepared. Until a session installs its
// own, every frame is drawn.

using GameScreenBegin = bool (*)();
using GameScreenEnd = void (*)();

bool BeginGameScreenFrame();
void EndGameScreenFrame();
void SetGameScreenHooks(GameScreenBegin begin, GameScreenEnd end);
