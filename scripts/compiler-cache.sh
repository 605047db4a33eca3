# Sourced by scripts/test.sh and scripts/run.sh: share_compiler_cache <source root>.
# Every clone on this machine shares the compiler cache: ccache rewrites the absolute paths
# below the source root into relative ones and leaves the working folder out of its hash,
# and the test programs keep their build paths off the compile lines (KestrelTests.cmake).
share_compiler_cache() {
  export CCACHE_BASEDIR=$1
  export CCACHE_NOHASHDIR=true
  # Several builds share the cache; ccache's default 5 GB would keep only the last of them.
  if [ -z "${CCACHE_MAXSIZE:-}" ] && command -v ccache >/dev/null; then
    case $(ccache --get-config max_size 2>/dev/null) in
      5.0G|5G|"") export CCACHE_MAXSIZE=25G ;;
    esac
  fi
}
