# Sourced: Debian's nginx serving packages on loopback in the download
# endpoint's URL shape (docs/endpoint.md), as a real deployment does.
#   start_nginx <folder> <file> [rate]   serves <folder>; /[route/]software/606
#                                        answers 302 to /files/<digest>/<file>
#                                        (MD5; SHA-256 with NGINX_DIGEST=sha256);
#                                        each connection limited to `rate`
#                                        (nginx's limit_rate, e.g. 20m) when given
#   stop_nginx
# start_nginx sets NGINX_PORT and NGINX_PID. Its configuration and error log
# go to NGINX_CONF (default: a new temporary folder), and with NGINX_ACCESS_LOG
# set its access log too (access.log). nginx stops by itself after
# NGINX_SECONDS (default 900).
NGINX_PID=
NGINX_PORT=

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
  cat >"$conf/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
pid $conf/nginx.pid;
error_log $conf/error.log;
events {}
http {
  access_log $access;
  client_body_temp_path $conf;
  proxy_temp_path $conf;
  fastcgi_temp_path $conf;
  uwsgi_temp_path $conf;
  scgi_temp_path $conf;
  sendfile on;
  gzip off;
  limit_rate $rate;
  types { application/octet-stream exe; }
  server {
    listen 127.0.0.1:$port;
    location ~ ^/([^/]+/)?software/606\$ { return 302 /files/$digest/$file; }
    location ~ "^/files/([0-9a-f]{32}|[0-9a-f]{64})/(.+)\$" { alias $folder/\$2; }
  }
}
CONF
  timeout "${NGINX_SECONDS:-900}" nginx -p "$conf" -c "$conf/nginx.conf" </dev/null >/dev/null 2>&1 &
  NGINX_PID=$!
  for _ in $(seq 50); do
    if curl -s -o /dev/null "http://127.0.0.1:$port/"; then
      NGINX_PORT=$port
      return 0
    fi
    sleep 0.1
  done
  echo "nginx did not start: $(tail -n 3 "$conf/error.log" 2>/dev/null)" >&2
  stop_nginx
  return 1
}

stop_nginx() {
  [ -n "$NGINX_PID" ] || return 0
  kill "$NGINX_PID" 2>/dev/null || true
  wait "$NGINX_PID" 2>/dev/null || true
  NGINX_PID=
}
