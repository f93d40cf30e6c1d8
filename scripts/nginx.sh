# Sourced: Debian's nginx serving packages on loopback in the download
# endpoint's URL shape (docs/endpoint.md), as a real deployment does.
#   start_nginx <folder> <file> [rate]   serves <folder>; /[route/]software/606
#                                        answers 302 to /files/<digest>/<file>
#                                        (MD5; SHA-256 with NGINX_DIGEST=sha256);
#                                        each connection limited to `rate`
#                                        (nginx's limit_rate, e.g. 20m) when given
#   start_nginx_edge                     a caching edge in front of that origin
#                                        (proxy_cache with the slice module, so
#                                        ranges are served from the cache too;
#                                        the redirect passes through uncached)
#   stop_nginx                           stops both
# start_nginx sets NGINX_PORT and NGINX_PID, start_nginx_edge EDGE_PORT and
# EDGE_PID. Their configuration, cache and error log go to NGINX_CONF and
# EDGE_CONF (default: a new temporary folder each), and with
# NGINX_ACCESS_LOG set their access logs too (access.log; the edge's names
# each request's cache status: "GET /files/... HTTP/1.1" 206 HIT "bytes=0-"),
# and with NGINX_EXTRA set, those lines go into the origin's http block
# (e.g. limit_req). nginx stops by itself after NGINX_SECONDS (default 900).
# With NGINX_NETNS set, the origin runs in that network namespace and listens
# on NGINX_ADDR there (default 127.0.0.1).
NGINX_PID=
NGINX_PORT=
EDGE_PID=
EDGE_PORT=

# The start of an nginx.conf that keeps everything in `conf`, with the
# access log `access` (a path and format, or off) and `lines` before it.
nginx_conf_head() {
  local conf=$1 access=$2 lines=${3:-}
  cat <<CONF
daemon off;
master_process off;
worker_processes 1;
pid $conf/nginx.pid;
error_log $conf/error.log;
events {}
http {
  $lines
  access_log $access;
  client_body_temp_path $conf;
  proxy_temp_path $conf;
  fastcgi_temp_path $conf;
  uwsgi_temp_path $conf;
  scgi_temp_path $conf;
  gzip off;
CONF
}

# A free loopback port.
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

start_nginx() {
  local folder=$1 file=$2 rate=${3:-0} port digest conf access=off
  NGINX_PORT=
  command -v nginx >/dev/null || return 1
  conf=${NGINX_CONF:-$(mktemp -d "${TMPDIR:-/tmp}/lumadeck-nginx.XXXXXX")}
  NGINX_CONF=$conf
  port=$(free_port)
  digest=$("${NGINX_DIGEST:-md5}sum" "$folder/$file" | cut -d' ' -f1)
  rm -rf "$conf" && mkdir -p "$conf"
  [ -z "${NGINX_ACCESS_LOG:-}" ] || access=$conf/access.log
  { nginx_conf_head "$conf" "$access"; cat <<CONF; } >"$conf/nginx.conf"
  sendfile on;
  limit_rate $rate;
  ${NGINX_EXTRA:-}
  types { application/octet-stream exe; }
  server {
    listen ${NGINX_ADDR:-127.0.0.1}:$port;
    location ~ ^/([^/]+/)?software/606\$ { return 302 /files/$digest/$file; }
    location ~ "^/files/([0-9a-f]{32}|[0-9a-f]{64})/(.+)\$" { alias $folder/\$2; }
  }
}
CONF
  launch_nginx "$conf" "$port" "${NGINX_ADDR:-127.0.0.1}" ${NGINX_NETNS:+ip netns exec "$NGINX_NETNS"} || return 1
  NGINX_PID=$LAUNCHED_PID
  NGINX_PORT=$port
}

# launch_nginx <conf> <port> [<address> [<prefix command...>]]: starts nginx
# on `conf`/nginx.conf (through the prefix command, e.g. ip netns exec) and
# waits until `port` answers on the address (default 127.0.0.1) there; sets
# LAUNCHED_PID.
launch_nginx() {
  local conf=$1 port=$2 addr=${3:-127.0.0.1}
  shift $(($# < 3 ? $# : 3))
  "$@" timeout "${NGINX_SECONDS:-900}" nginx -p "$conf" -c "$conf/nginx.conf" </dev/null >/dev/null 2>&1 &
  LAUNCHED_PID=$!
  for _ in $(seq 50); do
    if "$@" curl -s -o /dev/null "http://$addr:$port/"; then
      return 0
    fi
    sleep 0.1
  done
  echo "nginx did not start: $(tail -n 3 "$conf/error.log" 2>/dev/null)" >&2
  kill "$LAUNCHED_PID" 2>/dev/null || true
  wait "$LAUNCHED_PID" 2>/dev/null || true
  return 1
}

start_nginx_edge() {
  local port conf access=off
  EDGE_PORT=
  [ -n "$NGINX_PORT" ] || return 1
  conf=${EDGE_CONF:-$(mktemp -d "${TMPDIR:-/tmp}/lumadeck-edge.XXXXXX")}
  EDGE_CONF=$conf
  port=$(free_port)
  rm -rf "$conf" && mkdir -p "$conf/cache"
  [ -z "${NGINX_ACCESS_LOG:-}" ] || access="$conf/access.log edge"
  { nginx_conf_head "$conf" "$access" \
      "log_format edge '\$remote_addr \"\$request\" \$status \$upstream_cache_status \"\$http_range\" \$body_bytes_sent';"
    cat <<CONF; } >"$conf/nginx.conf"
  proxy_cache_path $conf/cache levels=1:2 keys_zone=packages:10m max_size=2g inactive=7d use_temp_path=off;
  server {
    listen 127.0.0.1:$port;
    # The redirect names the current package: it goes to the origin every
    # time, so a new release is seen at once.
    location ~ ^/([^/]+/)?software/ {
      proxy_pass http://127.0.0.1:$NGINX_PORT;
      proxy_cache off;
      proxy_redirect http://127.0.0.1:$NGINX_PORT/ /;
    }
    # A digest's file never changes: cached in 1 MiB slices, each kept by
    # its own key, so any range is answered from the cache and a package is
    # fetched from the origin once, however many installers ask at once.
    location /files/ {
      slice 1m;
      proxy_pass http://127.0.0.1:$NGINX_PORT;
      proxy_http_version 1.1;
      proxy_set_header Range \$slice_range;
      proxy_set_header Accept-Encoding "";
      proxy_cache packages;
      proxy_cache_key \$uri\$slice_range;
      # Only whole answers are kept: an error must stay a passing one.
      proxy_cache_valid 200 206 30d;
      proxy_cache_lock on;
      proxy_cache_lock_timeout 60s;
      proxy_cache_use_stale updating;
    }
  }
}
CONF
  launch_nginx "$conf" "$port" || return 1
  EDGE_PID=$LAUNCHED_PID
  EDGE_PORT=$port
}

stop_nginx() {
  local pid
  for pid in "$EDGE_PID" "$NGINX_PID"; do
    [ -n "$pid" ] || continue
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  EDGE_PID=
  NGINX_PID=
}
