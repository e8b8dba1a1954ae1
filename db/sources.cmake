target_sources(kirvecore PRIVATE
)
