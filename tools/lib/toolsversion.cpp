// Keeps the tools library non-empty before any writer exists.
namespace GAME::Tools
{
int Version()
{
    return 1;
}
} // namespace GAME::Tools
